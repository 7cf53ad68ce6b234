// A long run of the real program: the main window with the Qt services and the real serial
// backend on the real event loop, against mk64d-sim on a pseudo-terminal. It presses the read
// buttons in turn, each as soon as the previous reply has been decoded, for the given time,
// and counts the replies decoded with the module's values. Resident memory is taken after a
// warm-up and at the end, each time with the monitor cleared and freed memory handed back, so
// that the two figures compare everything but the monitor's text; the monitor's own cost is
// printed beside them.
//
//   bench/soak/bench_soak [--minutes N] [--sim PATH]
#include "platform/messageboxes.h"
#include "platform/qtplatform.h"
#include "serial/backend/portmap.h"
#include "serial/backend/qtseriallibrary.h"
#include "serial/ccomm.h"
#include "ui/frmmain.h"
#include "ui/startup.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int ReplyBoundMs = 3000; // a reply not decoded by then counts as lost

// Read buttons whose cleared boxes show the module's default values once decoded.
struct Read {
    const char* button;
    std::vector<std::pair<const char*, const char*>> expected; // box, text ("" = any number)
};
const std::vector<Read> reads = {
    {"Command8", {{"CH1", "25.3"}}},
    {"Command9", {{"CH2", "24.8"}}},
    {"Command12", {{"CH1", "25.3"}, {"CH2", "24.8"}}},
    {"Command20", {{"fhGPRSaddr", "1"}}},
    {"Command36", {{"random_ID", ""}}},
    {"Command2", {{"just1", "0"}}},
    {"Command14", {{"just2", "0"}}},
    {"Command22", {{"just1", "0"}, {"just2", "0"}}},
};

class CountingMessages final : public MessageBoxes {
public:
    void show(const QString& text, Icon, const QString& = QString()) override {
        ++shown;
        std::fprintf(stderr, "bench_soak: message box: %s\n", qPrintable(text));
    }
    int shown = 0;
};

double rssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double minutes = 10;
    QString simPath = QStringLiteral(MK64D_SIM_PATH);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--minutes" && i + 1 < args.size())
            minutes = args[++i].toDouble();
        else if (args[i] == "--sim" && i + 1 < args.size())
            simPath = args[++i];
        else {
            std::fprintf(stderr, "usage: bench_soak [--minutes N] [--sim PATH]\n");
            return 2;
        }
    }
    if (minutes <= 0) {
        std::fprintf(stderr, "bench_soak: --minutes needs a positive number\n");
        return 2;
    }

    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/config"));
    const QString link = dir.path() + "/mk64d";
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(simPath, {"--link", link});
    if (!sim.waitForStarted(10000) || !sim.waitForReadyRead(10000) ||
        !QFileInfo(link).isSymLink()) {
        std::fprintf(stderr, "bench_soak: %s did not start\n", qPrintable(simPath));
        return 1;
    }
    qputenv(PortMap::EnvironmentVariable, QFile::encodeName(link));

    // The program's services, with message boxes counted instead of shown.
    QtPlatform qt(ConsoleTitle());
    CountingMessages messages;
    const Platform platform = qt.with(messages, qt.shell);
    QtSerialLibrary serial(PortMap::fromSystem());
    const std::unique_ptr<frmMain> main = makeMainWindow(platform, serial);
    frmMain& window = *main;
    window.showWindow();
    auto control = [&](const char* name) { return window.findChild<QWidget*>(name); };
    qobject_cast<QComboBox*>(control("ComboPort"))->setCurrentIndex(0);
    qobject_cast<QComboBox*>(control("Combt"))->setCurrentIndex(5); // 9600
    qobject_cast<QPushButton*>(control("cmdOpenPort"))->click();
    if (!window.oComm() || !window.oComm()->PortOpen()) {
        std::fprintf(stderr, "bench_soak: COM1 does not open\n");
        return 1;
    }
    qobject_cast<QLineEdit*>(control("Slaveaddr"))->setText(QStringLiteral("1"));
    QWidget* monitor = control("txtMonitor");
    auto* clear = qobject_cast<QPushButton*>(control("Command23"));

    // Clears the monitor, hands freed memory back to the system and takes the resident size.
    auto cleanRss = [&] {
        clear->click();
        QCoreApplication::processEvents();
        malloc_trim(0);
        return rssKiB();
    };

    const qint64 runMs = static_cast<qint64>(minutes * 60000);
    const qint64 warmUpMs = runMs / 10;
    QElapsedTimer elapsed;
    elapsed.start();
    int requests = 0, decoded = 0, wrong = 0, lost = 0;
    std::size_t next = 0;
    const Read* pending = nullptr;
    qint64 sentAtMs = 0;
    bool warm = false;
    double rssStart = 0;
    qint64 requestsAtWarm = 0;

    auto send = [&] {
        pending = &reads[next++ % reads.size()];
        qobject_cast<QPushButton*>(control(pending->button))->click();
        sentAtMs = elapsed.elapsed();
        ++requests;
    };
    QTimer step;
    step.setInterval(5);
    QObject::connect(&step, &QTimer::timeout, [&] {
        bool done = true, right = true;
        for (const auto& [box, text] : pending->expected) {
            const QString shown = qobject_cast<QLineEdit*>(control(box))->text();
            if (shown.trimmed().isEmpty())
                done = false;
            else if (*text ? shown != QLatin1String(text) : !shown.toUInt(&right))
                right = false;
        }
        const bool late = elapsed.elapsed() - sentAtMs > ReplyBoundMs;
        if (!done && !late)
            return;
        if (done && right)
            ++decoded;
        else if (done)
            ++wrong;
        else
            ++lost;
        if (!warm && elapsed.elapsed() >= warmUpMs) {
            warm = true;
            rssStart = cleanRss();
            requestsAtWarm = requests;
        }
        if (elapsed.elapsed() >= runMs) {
            step.stop();
            app.quit();
            return;
        }
        send();
    });
    send();
    step.start();
    app.exec();

    const double rssWithText = rssKiB();
    const qint64 textBytes = monitor->property("plainText").toString().size() * 2; // UTF-16
    const double rssEnd = cleanRss();
    window.close();
    sim.terminate();
    sim.waitForFinished(10000);

    QTextStream out(stdout);
    auto figure = [&](const char* name, double value, const char* unit) {
        out << name << ": " << QString::number(value, 'f', value == qint64(value) ? 0 : 2) << ' '
            << unit << '\n';
    };
    figure("soak_minutes", minutes, "min");
    figure("soak_requests", requests, "requests");
    figure("soak_requests_per_minute", requests / minutes, "requests/min");
    figure("soak_replies_decoded", decoded, "replies");
    figure("soak_replies_wrong", wrong, "replies");
    figure("soak_replies_lost", lost, "replies");
    figure("soak_decoded_share", requests ? 100.0 * decoded / requests : 0, "%");
    figure("soak_message_boxes", messages.shown, "boxes");
    figure("soak_rss_after_warmup", rssStart, "KiB");
    figure("soak_rss_at_end", rssEnd, "KiB");
    figure("soak_rss_growth", rssStart ? 100.0 * (rssEnd - rssStart) / rssStart : 0,
           "% (bound 5 %)");
    figure("soak_requests_after_warmup", requests - requestsAtWarm, "requests");
    figure("soak_monitor_text_utf16", textBytes / 1024.0, "KiB");
    figure("soak_monitor_rss", rssWithText - rssEnd, "KiB");
    figure("soak_monitor_rss_per_text", textBytes ? (rssWithText - rssEnd) * 1024.0 / textBytes : 0,
           "x");
    const bool ok =
        decoded == requests && messages.shown == 0 && rssStart > 0 && rssEnd <= rssStart * 1.05;
    out << "soak_result: " << (ok ? "pass" : "FAIL") << '\n';
    return ok ? 0 : 1;
}
