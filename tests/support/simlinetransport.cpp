/*
 * Simulates a serial line in virtual time with two timers, one for opening the port and one for
 * the reply under way. A written frame goes to the modules, the answer waits in m_reply until its
 * timer ticks, then moves to m_pending, from where takeBytes() fetches it. Nothing arrives unless
 * the test advances the clock.
 */
#include "support/simlinetransport.h"

#include "support/virtualclock.h"

#include <cmath>

SimLineTransport::SimLineTransport(VirtualClock& clock, LineSettings line)
    : m_clock(clock), m_line(line), m_replyTimer(clock.createTimer()),
      m_openTimer(clock.createTimer()) {
    connect(m_openTimer.get(), &Timer::tick, this, [this] {
        // The clock's timers repeat, so each handler stops its own first; a listener may then
        // start it again.
        m_openTimer->stop();
        if (!m_plugged) {
            emit openFailed("No such file or directory");
            return;
        }
        m_open = true;
        emit opened();
    });
    connect(m_replyTimer.get(), &Timer::tick, this, [this] {
        m_replyTimer->stop();
        m_pending.insert(m_pending.end(), m_reply.begin(), m_reply.end());
        m_reply.clear();
        emit bytesArrived();
    });
}

SimLineTransport::~SimLineTransport() = default;

SimModule& SimLineTransport::addModule(int address) {
    // The list never moves its elements, so the pointers kept in m_modules stay valid as modules
    // are added.
    auto& module = m_owned.emplace_back(std::uint16_t(0x1234 + address));
    m_modules.push_back(&module);
    module.setStationAddress(address);
    if (m_line.baud != 9600) {
        SimModule::Line settings;
        for (std::size_t i = 0; i < SimModule::LineSpeeds.size(); ++i)
            if (SimModule::LineSpeeds[i] == m_line.baud)
                settings.speedIndex = int(i);
        module.setLine(settings);
    }
    return module;
}

void SimLineTransport::open() {
    openAttempts.push_back(m_clock.now());
    close();
    if (m_hang)
        return;
    // At least 1 ms, since a virtual timer with interval 0 does not tick.
    m_openTimer->setInterval(std::max(1, m_openMs));
    m_openTimer->start();
}

void SimLineTransport::lateBytes(const ByteFrame& bytes, int afterMs) {
    m_reply = bytes;
    m_replyTimer->setInterval(std::max(1, afterMs));
    m_replyTimer->start();
}

void SimLineTransport::close() {
    m_open = false;
    m_openTimer->stop();
    m_replyTimer->stop();
    m_reply.clear();
    m_pending.clear();
}

std::optional<QString> SimLineTransport::setLine(const LineSettings& line) {
    m_line = line;
    return std::nullopt;
}

bool SimLineTransport::writeFrame(const ByteFrame& bytes) {
    if (!m_open)
        return false;
    writes.push_back({m_clock.now(), bytes});
    for (auto* module : m_modules) {
        // The first module with a non-empty reply takes the line and ends the loop. With no reply
        // the write still succeeds, and the caller sees only silence.
        const auto reply = module->receive(bytes, {m_line.baud, std::nullopt});
        if (!reply || reply->bytes.empty())
            continue;
        m_reply = reply->bytes;
        const double doneMs =
            m_line.lineMs(int(bytes.size())) + reply->byteDoneMs(reply->bytes.size() - 1);
        // A request of 8.3 ms and a reply done 12.4 ms later give 20.7, so the bytes arrive after
        // 21 ms.
        m_replyTimer->setInterval(std::max(1, int(std::ceil(doneMs))));
        m_replyTimer->start();
        break;
    }
    return true;
}

ByteFrame SimLineTransport::takeBytes() {
    return std::exchange(m_pending, {});
}

void SimLineTransport::discardInput() {
    // Drops only bytes that have arrived; a reply still on its timer comes later.
    m_pending.clear();
}

void SimLineTransport::unplug() {
    m_plugged = false;
    // Closed before the signal, so a listener finds the port shut and a reopening it tries fails.
    close();
    emit gone("/dev/ttySIM: unplugged");
}
