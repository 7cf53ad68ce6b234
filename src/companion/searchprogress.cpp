#include "companion/searchprogress.h"

#include "platform/timer.h"
#include "platform/timerfactory.h"

namespace {
constexpr int ReportEveryMs = 1000;
} // namespace

SearchProgress::SearchProgress(QTextStream& err, bool terminal, std::size_t probes,
                               TimerFactory& timers)
    : m_err(err), m_terminal(terminal), m_probes(probes) {
    if (m_terminal)
        return;
    m_timer = timers.createTimer();
    m_timer->setInterval(ReportEveryMs);
    connect(m_timer.get(), &Timer::tick, this, &SearchProgress::report);
    m_timer->start();
}

SearchProgress::~SearchProgress() = default;

void SearchProgress::probing(const QString& port, int baud, int address) {
    ++m_started;
    m_latest =
        port + " at " + QString::number(baud) + " bit/s, address " + QString::number(address);
    if (m_terminal) {
        m_err << "\r\x1b[Ksearching " << m_latest;
        m_err.flush();
    }
}

void SearchProgress::finish() {
    if (m_timer)
        m_timer->stop();
    if (m_terminal) {
        m_err << "\r\x1b[K";
        m_err.flush();
    }
}

void SearchProgress::report() {
    const std::size_t percent =
        m_probes ? std::min<std::size_t>(100, m_started * 100 / m_probes) : 0;
    m_err << "mk64d search: " << percent << " % of " << m_probes << " probes";
    if (!m_latest.isEmpty())
        m_err << ", now " << m_latest;
    m_err << Qt::endl;
}

QStringList nothingFoundLines(const QStringList& ports, const QStringList& devices,
                              const QStringList& unopened, bool portsGiven, bool broadcastOnly) {
    QStringList probed;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        if (unopened.contains(ports[i]))
            continue;
        const QString device = devices.value(i);
        probed << (device.isEmpty() || device == ports[i] ? ports[i]
                                                          : ports[i] + " (" + device + ")");
    }
    QStringList lines{probed.isEmpty() ? QStringLiteral("no module found: no port could be opened")
                                       : "no module found on " + probed.join(", ")};
    if (!portsGiven)
        lines << "COM1, COM2, ... are the system's serial ports, or the devices "
                 "MK64D_SERIAL_PORTS names; give others with --ports LIST (COMn or device paths, "
                 "separated by commas: --ports /dev/ttyUSB0,/dev/pts/3), or set "
                 "MK64D_SERIAL_PORTS=/dev/ttyUSB0:/dev/pts/3 (the first is COM1)";
    else if (broadcastOnly && !probed.isEmpty())
        lines << "a module that does not answer broadcasts is found with --addresses 1-247";
    return lines;
}
