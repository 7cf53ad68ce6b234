// The monitor pane's cost per logged request: time to append one request's lines (the sent
// frame and its reply, four lines) with the pane shown and repainted as in the running console,
// and the resident memory each request adds, at about 100 lines and at about 100,000 lines.
// Prints `name: value unit` lines and ratios against the goals: memory per request at most
// twice its text (UTF-16, as the pane keeps it), append cost flat in the number of lines.
//
// Then the whole console in virtual time: the main window on a simulated module, its resident
// memory after start and after 10,000 read requests, each answered, decoded and logged.
//
// Under callgrind (valgrind --tool=callgrind --instr-atstart=no) only the measured appends
// are counted, and their counts are dumped per phase ("append_at_<lines>"), so that
// instructions per request can be read from the dumps.

#include "bench/selfusage.h"
#include "sim/simseriallibrary.h"
#include "support/testplatform.h"
#include "ui/frmmain.h"
#include "ui/monitorview.h"
#include "ui/songfont.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>

#include <algorithm>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace {

constexpr double MemoryGoalPerText = 2.0; // a request costs at most twice its text
constexpr int LinesPerRequest = 4;        // "发送: ", the frame, "接收: ", the reply

// The pane as the main window has it: 宋体 9 pt, 682 x 107 pixels, its start text.
class Pane {
public:
    Pane() {
        installSongFontSubstitution();
        view.setFont(songFont(9));
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.setTabChangesFocus(true);
        view.resize(682, 107);
        view.setPlainText(QStringLiteral("本软件不支持43000波特率\n自动查找功能只能接一个设备\n"));
        view.show();
        QApplication::processEvents();
    }

    // One read request and its reply as the window logs them, with the event loop run after
    // each line as between the console's events. The frames vary so that no text is shared.
    void request() {
        const QString n =
            QStringLiteral("%1").arg(m_count++ % 256, 2, 16, QLatin1Char('0')).toUpper();
        view.appendLine(QStringLiteral("发送: \r\n01 03 00 28 00 01 04 ") + n);
        QApplication::processEvents();
        view.appendLine(QStringLiteral("接收: \r\n01 03 02 00 ") + n + QStringLiteral(" 79 C5"));
        QApplication::processEvents();
        m_lines += LinesPerRequest;
    }

    int lines() const { return m_lines; }

    MonitorView view;

private:
    int m_count = 0;
    int m_lines = 2;
};

struct Phase {
    double usPerRequest = 0;
    double bytesPerRequest = 0;
    double textBytesPerRequest = 0;
};

// Requests appended from the present state: the time of the first `timed` of them, and the
// memory that `counted` of them add (more, so that the allocator's steps average out).
Phase measure(Pane& pane, int timed, int counted) {
    const qsizetype textBefore = pane.view.toPlainText().size();
    const double rssBefore = statusKb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    CALLGRIND_START_INSTRUMENTATION;
    for (int i = 0; i < timed; ++i)
        pane.request();
    CALLGRIND_STOP_INSTRUMENTATION;
    const double ns = double(timer.nsecsElapsed());
    for (int i = timed; i < counted; ++i)
        pane.request();
    Phase p;
    p.usPerRequest = ns / 1000.0 / timed;
    p.bytesPerRequest = (statusKb("VmRSS") - rssBefore) * 1024.0 / counted;
    p.textBytesPerRequest =
        double(pane.view.toPlainText().size() - textBefore) * sizeof(QChar) / counted;
    return p;
}

struct ConsoleRun {
    double rssStartKb = 0;
    double rssAfterKb = 0;
    int answered = 0;
    double simLogKb = 0; // what the simulated line keeps of every frame, not the console's
};

// The main window on a simulated module at 9600 bit/s: `requests` reads of the channel 1
// temperature, each given the virtual time for its reply, its decoding and its log lines.
ConsoleRun runConsole(int requests) {
    ConsoleRun run;
    TestPlatform test;
    SimSerialLibrary line(test.clock);
    line.attachModule(1);
    frmMain window(test.platform, line);
    window.showWindow();
    auto* port = window.findChild<QComboBox*>(QStringLiteral("ComboPort"));
    auto* speed = window.findChild<QComboBox*>(QStringLiteral("Combt"));
    auto* open = window.findChild<QPushButton*>(QStringLiteral("cmdOpenPort"));
    auto* address = window.findChild<QLineEdit*>(QStringLiteral("Slaveaddr"));
    auto* read = window.findChild<QPushButton*>(QStringLiteral("Command8"));
    if (!port || !speed || !open || !address || !read)
        return run;
    port->setCurrentIndex(port->findText(QStringLiteral("COM1")));
    speed->setCurrentIndex(5);
    open->click();
    address->setText(QStringLiteral("1"));
    QApplication::processEvents();
    run.rssStartKb = statusKb("VmRSS");

    auto* monitor = window.findChild<QWidget*>(QStringLiteral("txtMonitor"));
    const auto replies = [&] {
        return monitor
                   ? int(monitor->property("plainText").toString().count(QStringLiteral("接收: ")))
                   : 0;
    };
    const int before = replies();
    for (int i = 0; i < requests; ++i) {
        read->click();
        test.clock.advance(600); // reply, 100 ms of silence, the 300 ms reply wait
        QApplication::processEvents();
    }
    run.rssAfterKb = statusKb("VmRSS");
    run.answered = replies() - before;
    double logBytes = 0;
    for (const SimSerialLibrary::LineFrame& frame : line.line())
        logBytes += sizeof(frame) + double(frame.bytes.capacity());
    run.simLogKb = logBytes / 1024.0;
    window.close();
    return run;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Append cost and memory per logged request of the monitor pane."));
    parser.addHelpOption();
    const QCommandLineOption requestsOption(
        QStringLiteral("requests"),
        QStringLiteral("Requests measured at each size (default 1000)."), QStringLiteral("N"),
        QStringLiteral("1000"));
    const QCommandLineOption linesOption(
        QStringLiteral("lines"), QStringLiteral("Lines of the large pane (default 100000)."),
        QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption consoleOption(
        QStringLiteral("console-requests"),
        QStringLiteral("Requests of the whole console in virtual time (default 10000; 0: none)."),
        QStringLiteral("N"), QStringLiteral("10000"));
    parser.addOption(requestsOption);
    parser.addOption(linesOption);
    const QCommandLineOption memoryOption(
        QStringLiteral("memory-requests"),
        QStringLiteral("Requests whose memory is counted at each size (default 5000)."),
        QStringLiteral("N"), QStringLiteral("5000"));
    parser.addOption(consoleOption);
    parser.addOption(memoryOption);
    parser.process(app);
    const int requests = std::max(1, parser.value(requestsOption).toInt());
    const int largeLines = std::max(200, parser.value(linesOption).toInt());
    const int consoleRequests = std::max(0, parser.value(consoleOption).toInt());
    const int memoryRequests = std::max(requests, parser.value(memoryOption).toInt());
    constexpr int SmallLines = 100;

    QTextStream out(stdout);
#ifdef NDEBUG
    out << "# optimised build\n";
#else
    out << "# debug build\n";
#endif
    // The whole console first, in a fresh process.
    const ConsoleRun console = consoleRequests > 0 ? runConsole(consoleRequests) : ConsoleRun{};
    if (consoleRequests > 0) {
        const QString n = QString::number(consoleRequests);
        print(out, QStringLiteral("console_requests"), consoleRequests, "requests", 0);
        print(out, QStringLiteral("console_requests_answered"), console.answered, "requests", 0);
        print(out, QStringLiteral("console_rss_after_start"), console.rssStartKb / 1024.0, "MiB");
        print(out, QStringLiteral("console_rss_after_") + n + QStringLiteral("_requests"),
              console.rssAfterKb / 1024.0, "MiB");
        print(out, QStringLiteral("console_rss_growth_per_request"),
              (console.rssAfterKb - console.rssStartKb) * 1024.0 / consoleRequests, "bytes/request",
              0);
        print(out, QStringLiteral("console_simulated_line_log"), console.simLogKb / 1024.0, "MiB");
    }

    Pane pane;
    while (pane.lines() < SmallLines)
        pane.request();
    const double rssSmall = statusKb("VmRSS");
    const int linesSmall = pane.lines();
    const qsizetype textSmall = pane.view.toPlainText().size();
    const Phase small = measure(pane, requests, memoryRequests);
    CALLGRIND_DUMP_STATS_AT("append_at_100");

    while (pane.lines() < largeLines)
        pane.request();
    const double rssLarge = statusKb("VmRSS");
    const int linesLarge = pane.lines();
    const qsizetype textLarge = pane.view.toPlainText().size();
    const Phase large = measure(pane, requests, memoryRequests);
    CALLGRIND_DUMP_STATS_AT(qPrintable(QStringLiteral("append_at_%1").arg(largeLines)));

    const QString big = QString::number(largeLines);
    print(out, QStringLiteral("monitor_requests_timed"), requests, "requests", 0);
    print(out, QStringLiteral("monitor_requests_counted"), memoryRequests, "requests", 0);
    print(out, QStringLiteral("monitor_text_per_request"), small.textBytesPerRequest, "bytes");
    print(out, QStringLiteral("monitor_append_at_100_lines"), small.usPerRequest, "us/request", 2);
    print(out, QStringLiteral("monitor_append_at_") + big + QStringLiteral("_lines"),
          large.usPerRequest, "us/request", 2);
    print(out, QStringLiteral("monitor_append_large_vs_small"),
          small.usPerRequest > 0 ? large.usPerRequest / small.usPerRequest : 0, "ratio", 3);
    print(out, QStringLiteral("monitor_memory_at_100_lines"), small.bytesPerRequest,
          "bytes/request", 0);
    print(out, QStringLiteral("monitor_memory_at_") + big + QStringLiteral("_lines"),
          large.bytesPerRequest, "bytes/request", 0);
    // The growth over the whole fill, where page and allocator steps average out.
    const int filled = (linesLarge - linesSmall) / LinesPerRequest;
    const double perRequest = filled > 0 ? (rssLarge - rssSmall) * 1024.0 / filled : 0;
    const double textPerRequest =
        filled > 0 ? double(textLarge - textSmall) * sizeof(QChar) / filled : 0;
    print(out, QStringLiteral("monitor_memory_100_to_") + big + QStringLiteral("_lines"),
          perRequest, "bytes/request", 0);
    print(out, QStringLiteral("monitor_memory_vs_text"),
          textPerRequest > 0 ? perRequest / textPerRequest : 0, "ratio", 3);
    print(out, QStringLiteral("monitor_memory_vs_text_goal_below"), MemoryGoalPerText, "ratio", 3);
    print(out, QStringLiteral("monitor_rss_at_") + big + QStringLiteral("_lines"),
          rssLarge / 1024.0, "MiB");
    return console.answered == consoleRequests || consoleRequests == 0 ? 0 : 1;
}
