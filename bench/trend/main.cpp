// A long trend in virtual time: two registers read every 100 ms for 8 hours go into the trend's
// model and window as fast as they can be made, with the window's refresh timer running on the
// virtual clock. A picture of the window is painted at intervals of virtual time, as the screen
// would show it. Figures: resident memory as the run goes on (it must stop growing once the
// window is full), the points held, and the CPU time per reading, per refresh and per paint,
// which give the share of a core the window takes in real time.
//
// Two scenarios, each in a fresh child process: the default 10-minute window, and a window as
// long as the run, where the thinning rule bounds the points.

#include "bench/selfusage.h"
#include "support/virtualclock.h"
#include "trend/trendmodel.h"
#include "trend/trendwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QImage>
#include <QProcess>
#include <QTextStream>

#include <cmath>
#include <vector>

namespace {

constexpr double CpuGoalPercent = 2.0;
constexpr const char* ChildFlag = "--child-window";

// A field of /proc/self/status in MiB (VmRSS, VmHWM), or -1 when absent.
double statusMiB(const char* field) {
    const double kb = statusKb(field);
    return kb < 0 ? -1 : kb / 1024.0;
}

// A slow swing with a little wobble, and now and then a time-out or the error value.
TrendReading reading(qint64 t, int round, const QString& name, int channel) {
    if (round % 997 == 13 + channel)
        return TrendReading::failed(t, name, TrendOutcome::TimeOut);
    if (round % 1499 == 7 + channel)
        return TrendReading::value(t, name, -2048);
    const double swing = 20.0 * std::sin(double(t) / 1.8e6 + channel);
    const double wobble = 3.0 * std::sin(double(round) * 0.7 + channel);
    return TrendReading::value(t, name, std::int16_t(std::lround(250 + swing + wobble)));
}

int runChild(int& argc, char** argv, double hours, int intervalMs, double windowMinutes,
             double paintEverySeconds) {
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const auto report = [&](const QString& name, double value, const char* unit) {
        out << name << ": " << QString::number(value, 'f', 3) << ' ' << unit << '\n';
    };

    const QStringList names{QStringLiteral("temp-ch1"), QStringLiteral("temp-ch2")};
    VirtualClock clock;
    TrendModel model(names, qint64(windowMinutes * 60000.0));
    TrendWindow window(model, clock);
    window.setSource(QStringLiteral("/dev/ttyUSB0"), 1);
    QImage frame(TrendWindow::PictureSize, QImage::Format_ARGB32_Premultiplied);
    window.resize(TrendWindow::PictureSize);

    // The window with nothing to draw: what every paint costs before the lines.
    std::vector<double> emptyPaints;
    for (int i = 0; i < 20; ++i) {
        const double p0 = cpuSeconds();
        window.render(&frame);
        emptyPaints.push_back((cpuSeconds() - p0) * 1000.0);
    }
    const double rssStart = statusMiB("VmRSS");
    const qint64 startMs = 1767168000000; // virtual: 2026-12-31 08:00 UTC
    const qint64 runMs = qint64(hours * 3600000.0);
    const qint64 paintEveryMs = qint64(paintEverySeconds * 1000.0);
    const qint64 windowMs = model.windowMs();

    double feedCpu = 0, timerCpu = 0;
    std::vector<double> paintMs;
    // Resident memory at an eighth, a quarter and half of the run.
    std::vector<double> rssAt;
    const qint64 marks[] = {runMs / 8, runMs / 4, runMs / 2};
    std::size_t mostPoints = 0;
    int refreshes = 0;
    int round = 0;
    qint64 nextPaint = paintEveryMs;
    for (qint64 t = 0; t < runMs; t += intervalMs, ++round) {
        const double a = cpuSeconds();
        for (int c = 0; c < names.size(); ++c)
            model.add(reading(startMs + t, round, names[c], c));
        const double b = cpuSeconds();
        // The refresh timer ticks on its own every RefreshMs of virtual time.
        const bool refreshes_now = (clock.now() + intervalMs) / TrendWindow::RefreshMs >
                                   clock.now() / TrendWindow::RefreshMs;
        clock.advance(intervalMs);
        const double c = cpuSeconds();
        feedCpu += b - a;
        timerCpu += c - b;
        refreshes += refreshes_now ? 1 : 0;
        for (int k = 0; k < names.size(); ++k)
            mostPoints = std::max(mostPoints, model.series(k).points().size());
        if (t >= nextPaint) {
            nextPaint += paintEveryMs;
            const double p0 = cpuSeconds();
            window.render(&frame);
            paintMs.push_back((cpuSeconds() - p0) * 1000.0);
        }
        if (rssAt.size() < std::size(marks) && t >= marks[rssAt.size()])
            rssAt.push_back(statusMiB("VmRSS"));
    }
    const double rssEnd = statusMiB("VmRSS");

    const double readings = double(round) * names.size();
    const double perReadingUs = feedCpu / readings * 1e6;
    const double perRefreshMs = timerCpu / std::max(refreshes, 1) * 1000.0;
    // Paints once the window is full (or from half the run on, for a window as long as the
    // run): the steady state.
    const qint64 steadyFrom = std::min(windowMs, runMs / 2);
    std::vector<double> fullPaints;
    for (std::size_t i = 0; i < paintMs.size(); ++i)
        if (qint64(i + 1) * paintEveryMs >= steadyFrom)
            fullPaints.push_back(paintMs[i]);
    const double paintMedianMs = median(fullPaints);
    // In real time: readings every interval, one refresh and one paint every RefreshMs.
    report("refresh_interval", TrendWindow::RefreshMs, "ms");
    const double readingsPerSecond = names.size() * 1000.0 / intervalMs;
    const double refreshesPerSecond = 1000.0 / TrendWindow::RefreshMs;
    const double cpuPercent = (readingsPerSecond * perReadingUs / 1e6 +
                               refreshesPerSecond * (perRefreshMs + paintMedianMs) / 1000.0) *
                              100.0;

    report("readings", readings, "readings");
    report("virtual_hours", hours, "h");
    report("points_held_max", double(mostPoints), "points per register");
    report("rss_start", rssStart, "MiB");
    const char* markNames[] = {"rss_eighth_run", "rss_quarter_run", "rss_half_run"};
    for (std::size_t i = 0; i < rssAt.size(); ++i)
        report(markNames[i], rssAt[i], "MiB");
    report("rss_end", rssEnd, "MiB");
    if (rssAt.size() > 1)
        report("rss_growth_second_quarter_to_end", rssEnd - rssAt[1], "MiB");
    report("rss_peak", statusMiB("VmHWM"), "MiB");
    report("cpu_per_reading", perReadingUs, "us");
    report("cpu_per_refresh", perRefreshMs, "ms");
    report("cpu_per_paint_empty_window", median(emptyPaints), "ms");
    report("cpu_per_paint_median", paintMedianMs, "ms");
    report("cpu_per_paint_max",
           fullPaints.empty() ? 0.0 : *std::max_element(fullPaints.begin(), fullPaints.end()),
           "ms");
    report("paints_measured", double(fullPaints.size()), "paints");
    report("window_cpu_real_time", cpuPercent, "% of a core");
    report("window_cpu_vs_goal", cpuPercent / CpuGoalPercent, "x (goal 2 %, <= 1.0)");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption hoursOption("hours", "Virtual hours to run (default 8).", "H", "8");
    const QCommandLineOption intervalOption("interval", "Reading interval in ms (default 100).",
                                            "MS", "100");
    const QCommandLineOption paintOption(
        "paint-every", "Virtual seconds between measured paints (default 30).", "S", "30");
    const QCommandLineOption childOption(QString(ChildFlag).mid(2), "(internal)", "MINUTES");
    parser.addOptions({hoursOption, intervalOption, paintOption, childOption});
    parser.process(args);
    const double hours = parser.value(hoursOption).toDouble();
    const int intervalMs = parser.value(intervalOption).toInt();
    const double paintEvery = parser.value(paintOption).toDouble();
    if (hours <= 0 || intervalMs <= 0 || paintEvery <= 0) {
        QTextStream(stderr) << "bench_trend: --hours, --interval and --paint-every must be "
                               "positive\n";
        return 2;
    }
    if (parser.isSet(childOption))
        return runChild(argc, argv, hours, intervalMs, parser.value(childOption).toDouble(),
                        paintEvery);

    // The picture is painted off screen; no display is needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTextStream out(stdout);
    const struct {
        const char* name;
        double minutes;
    } scenarios[] = {{"window_10min", 10.0}, {"window_whole_run", hours * 60.0}};
    for (const auto& s : scenarios) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(args[0], {QString(ChildFlag), QString::number(s.minutes), "--hours",
                              QString::number(hours), "--interval", QString::number(intervalMs),
                              "--paint-every", QString::number(paintEvery)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            QTextStream(stderr) << "bench_trend: scenario " << s.name << " failed\n";
            return 1;
        }
        for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                out << s.name << '_' << line << '\n';
        out.flush();
    }
    return 0;
}
