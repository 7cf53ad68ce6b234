// The monitor pane's cost per logged request: time to append one request's lines (the sent
// frame and its reply, four lines) with the pane shown and repainted as in the running console,
// and the resident memory each request adds, at about 100 lines and at about 100,000 lines.
// Prints `name: value unit` lines and ratios against the goals: memory per request at most
// twice its text (UTF-16, as the pane keeps it), append cost flat in the number of lines.
//
// Under callgrind (valgrind --tool=callgrind --collect-atstart=no) only the measured appends
// are counted, and their counts are dumped per phase ("append_at_<lines>"), so that
// instructions per request can be read from the dumps.

#include "bench/figures.h"
#include "ui/monitorview.h"
#include "ui/songfont.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace {

constexpr double MemoryGoalPerText = 2.0; // a request costs at most twice its text
constexpr int LinesPerRequest = 4;        // "发送: ", the frame, "接收: ", the reply

// A field of /proc/self/status in kB (VmRSS), or -1 when absent.
double statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble();
    return -1;
}

void print(QTextStream& out, const QString& name, double value, const char* unit,
           int decimals = 1) {
    out << name << ": " << QString::number(value, 'f', decimals) << ' ' << unit << '\n';
    out.flush();
}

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

// `requests` requests appended from the present state: their time and the memory they add.
Phase measure(Pane& pane, int requests) {
    const qsizetype textBefore = pane.view.toPlainText().size();
    const double rssBefore = statusKb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < requests; ++i)
        pane.request();
    CALLGRIND_TOGGLE_COLLECT;
    const double ns = double(timer.nsecsElapsed());
    Phase p;
    p.usPerRequest = ns / 1000.0 / requests;
    p.bytesPerRequest = (statusKb("VmRSS") - rssBefore) * 1024.0 / requests;
    p.textBytesPerRequest =
        double(pane.view.toPlainText().size() - textBefore) * sizeof(QChar) / requests;
    return p;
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
    parser.addOption(requestsOption);
    parser.addOption(linesOption);
    parser.process(app);
    const int requests = std::max(1, parser.value(requestsOption).toInt());
    const int largeLines = std::max(200, parser.value(linesOption).toInt());
    constexpr int SmallLines = 100;

    QTextStream out(stdout);
#ifdef NDEBUG
    out << "# optimised build\n";
#else
    out << "# debug build\n";
#endif
    Pane pane;
    while (pane.lines() < SmallLines)
        pane.request();
    const double rssSmall = statusKb("VmRSS");
    const int linesSmall = pane.lines();
    const qsizetype textSmall = pane.view.toPlainText().size();
    const Phase small = measure(pane, requests);
    CALLGRIND_DUMP_STATS_AT("append_at_100");

    while (pane.lines() < largeLines)
        pane.request();
    const double rssLarge = statusKb("VmRSS");
    const int linesLarge = pane.lines();
    const qsizetype textLarge = pane.view.toPlainText().size();
    const Phase large = measure(pane, requests);
    CALLGRIND_DUMP_STATS_AT(qPrintable(QStringLiteral("append_at_%1").arg(largeLines)));

    const QString big = QString::number(largeLines);
    print(out, QStringLiteral("monitor_requests_measured"), requests, "requests", 0);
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
    return 0;
}
