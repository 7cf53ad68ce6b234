// Start-up to the main window and resident memory of the console: the program's own services,
// the real serial library over a few pseudo-terminals named by MK64D_SERIAL_PORTS, and the
// main window made and shown directly (the splash's fixed countdown before it is left out).
// A second set of runs starts as the program does, through the splash, and counts what lies
// beyond the splash's fixed 1.5 s countdown: everything up to the splash's first show (the
// toolkit, the services, the splash and its picture) and the main window's making and load.
// The parent holds the pseudo-terminals and runs itself as a child per run, so that every run
// starts a fresh process; each child reports its figures, the parent prints `name: value unit`
// lines and ratios against the goals.

#include "bench/selfusage.h"
#include "platform/qtplatform.h"
#include "serial/backend/qtseriallibrary.h"
#include "serial/ccomm.h"
#include "support/pseudoterminal.h"
#include "ui/frmmain.h"
#include "ui/frmsplash.h"
#include "ui/startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The goals in this group only divide the medians and maxima into ratios at the end of main. A
// missed goal shows as a ratio above 1 and leaves the exit status alone.
constexpr double StartupGoalMs = 500.0;      // start of main to the main window shown
// Subtracted as a fixed number from the splash runs, so it has to equal the splash's real
// countdown. A difference between the two would move every beyond-splash figure by the same
// amount.
constexpr double SplashCountdownMs = 1500.0; // the splash's 15 ticks of 100 ms
constexpr double BeyondSplashGoalMs = 40.0;  // start to main window shown, beyond the countdown
constexpr double IdleCpuGoalPercent = 0.5;
constexpr int PaintBoundMs = 5000;  // a window not painted by then counts as not painted
// Covers the child's whole life, the idle wait included, so the idle time asked for has to stay
// well below 60 s.
constexpr int ChildBoundMs = 60000; // a child that has not ended by then is killed
// Both child flags are matched as whole strings with strcmp, so this one does not also catch the
// splash flag that begins with it.
constexpr const char* ChildFlag = "--child";
constexpr const char* SplashChildFlag = "--child-splash";
// Marks a child's figures on its standard output. The children write it and the parent strips it,
// so other text printed there is not read as a figure.
constexpr const char* ChildPrefix = "child_";

// On Linux the steady clock counts from boot and is the same for all processes. That lets the
// parent subtract its own spawn time from the clock readings a child reports.
std::int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Notes the first paint of a widget, and the moment it has been handled.
class PaintWatch : public QObject {
public:
    using QObject::QObject;
    // A filter sees the event before the widget does, so the time is not taken here but in a call
    // queued behind the event. The result of the base class lets the event go on to the widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            // Runs after the paint event itself has been handled.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // A value other than 0 is what the callers take as "painted". It is set before
                    // the loop is told to quit, so it can be read as soon as exec returns.
                    paintedNs = monotonicNs();
                    if (loop)
                        loop->quit();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
    // Set when the first paint arrives, ahead of paintedNs, so that later paints queue no further
    // calls and cannot overwrite the time.
    bool seen = false;
    std::int64_t paintedNs = 0;
    // Not owned, and may be null: the time is then noted without ending any wait. Whoever sets it
    // clears it before the loop goes away.
    QEventLoop* loop = nullptr;
};

// One run of the console up to its main window, then an idle open port.
int runChild(int& argc, char** argv, std::int64_t mainNs, double idleSeconds) {
    QTextStream out(stdout);
    // Writes one line such as "child_painted: 1.000". The parent looks figures up by the name
    // after the prefix, so a renamed figure has to be renamed in main too.
    const auto report = [&](const char* name, double value) {
        out << ChildPrefix << name << ": " << QString::number(value, 'f', 3) << '\n';
    };

    // As the program's main does, without the splash.
    QApplication app(argc, argv);
    const std::int64_t appNs = monotonicNs();
    QtPlatform qt(ConsoleTitle());
    const Platform& platform = qt.platform;
    QtSerialLibrary serial(PortMap::fromSystem());
    const std::int64_t servicesNs = monotonicNs();

    auto window = makeMainWindow(platform, serial);
    const std::int64_t constructedNs = monotonicNs();
    // The filter goes in before showWindow, so a paint handled during the show itself is caught as
    // well.
    PaintWatch paint;
    window->installEventFilter(&paint);
    window->showWindow();
    // Taken when showWindow returns, which may be before anything is painted. The paint has its
    // own figure.
    const std::int64_t shownNs = monotonicNs();

    QEventLoop paintLoop;
    paint.loop = &paintLoop;
    // The loop is the timer's context, so the timer cannot fire once the loop is gone. If it fires
    // later, during the idle wait, it only quits a loop that is no longer running.
    QTimer::singleShot(PaintBoundMs, &paintLoop, [&] { paintLoop.quit(); });
    // If the paint was already handled during the show, nothing would quit this loop again and the
    // wait would last the full 5 s, so it is skipped.
    if (!paint.paintedNs)
        paintLoop.exec();
    // A paint handled after the time limit must not quit a loop that is finished with.
    paint.loop = nullptr;
    // Read before the port is opened and before the reports, so that neither adds to the figure
    // for the window alone.
    const double rssShownKb = statusKb("VmRSS");

    const auto ms = [](std::int64_t from, std::int64_t to) { return (to - from) / 1e6; };
    // Clock readings rather than durations, for the parent to set against its spawn time. A double
    // holds whole nanoseconds exactly up to 2^53, about 104 days since boot.
    report("main_ns", double(mainNs));
    report("shown_ns", double(shownNs));
    report("main_to_app_ms", ms(mainNs, appNs));
    report("app_to_services_ms", ms(appNs, servicesNs));
    report("services_to_constructed_ms", ms(servicesNs, constructedNs));
    report("constructed_to_shown_ms", ms(constructedNs, shownNs));
    report("main_to_shown_ms", ms(mainNs, shownNs));
    report("painted", paint.paintedNs ? 1 : 0);
    // Left out when no paint came, so that an unpainted run adds no false time to the spread. The
    // 0 reported as "painted" still shows it.
    if (paint.paintedNs)
        report("main_to_painted_ms", ms(mainNs, paint.paintedNs));
    report("rss_shown_kb", rssShownKb);

    // The operator opens the first port: the open button, as a click does.
    auto* open = window->findChild<QPushButton*>(QStringLiteral("cmdOpenPort"));
    if (open)
        open->click();
    // Also 0 when the button was not found or the window has no channel object. The run goes on,
    // and the parent prints how many runs had the port open.
    const bool portOpen = window->oComm() && window->oComm()->PortOpen();
    report("port_open", portOpen ? 1 : 0);

    // With an idle time of 0 neither idle figure is reported, and the parent then leaves out its
    // idle CPU lines.
    if (idleSeconds > 0) {
        // The channel polls the open port every 50 ms; nothing arrives.
        QEventLoop idle;
        const double cpuBefore = cpuSeconds();
        const std::int64_t idleFrom = monotonicNs();
        QTimer::singleShot(static_cast<int>(idleSeconds * 1000), Qt::PreciseTimer, &idle,
                           [&] { idle.quit(); });
        idle.exec();
        // The percentage uses the time that really passed, not the time asked for. For example,
        // 0.01 s of CPU over 2 s of wall time gives 0.5 %, exactly the goal.
        const double wall = (monotonicNs() - idleFrom) / 1e9;
        report("idle_s", wall);
        report("idle_cpu_percent", wall > 0 ? 100.0 * (cpuSeconds() - cpuBefore) / wall : 0.0);
    }
    report("rss_idle_kb", statusKb("VmRSS"));
    // VmHWM is the peak resident size since the process started, so it includes the start-up as
    // well as the idle time.
    report("hwm_kb", statusKb("VmHWM"));
    out.flush();

    window->close(); // the window's unload closes the port
    window.reset();
    // An unpainted window or a closed port is not a failed run; both are reported as figures of 0
    // or 1 instead.
    return 0;
}

// Notes when the splash gets its first show event: its countdown starts there.
class SplashShowWatch : public QObject {
public:
    // Installed on the application, so it sees the events of all objects, and the cast picks out
    // the splash. The splash is made inside Main, where the caller has no chance to put a filter
    // on the object itself before it shows.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !shownNs && qobject_cast<frmSplash*>(watched))
            shownNs = monotonicNs();
        return QObject::eventFilter(watched, event);
    }
    std::int64_t shownNs = 0;
};

// One run as the program starts: the splash first, the main window at its 15th tick.
int runSplashChild(int& argc, char** argv, std::int64_t mainNs) {
    QTextStream out(stdout);
    const auto report = [&](const char* name, double value) {
        out << ChildPrefix << name << ": " << QString::number(value, 'f', 3) << '\n';
    };

    QApplication app(argc, argv);
    QtPlatform qt(ConsoleTitle());
    const Platform& platform = qt.platform;
    QtSerialLibrary serial(PortMap::fromSystem());

    std::unique_ptr<frmMain> window;
    // Its loop stays null: the splash's paint is timed but must not end the wait, which is for the
    // main window.
    PaintWatch splashPaint;
    PaintWatch paint;
    std::int64_t shownNs = 0;
    SplashShowWatch countdown;
    app.installEventFilter(&countdown);
    // The callback makes and shows the main window when the countdown is over. It writes to this
    // function's locals by reference, so they have to live until the loop below has ended.
    QPointer<frmSplash> splash = Main(platform, [&] {
        window = makeMainWindow(platform, serial);
        window->installEventFilter(&paint);
        window->showWindow();
        shownNs = monotonicNs();
    });
    // The moment Main returns, which is not the same as the show event noted by the countdown
    // watch. The two are reported as separate figures.
    const std::int64_t splashShownNs = monotonicNs();
    // The splash exists only once Main has returned, so this notes the first paint delivered from
    // here on. The pointer is null if the splash is already gone.
    if (splash)
        splash->installEventFilter(&splashPaint);

    QEventLoop loop;
    paint.loop = &loop;
    // The countdown runs inside this loop, so the limit is the paint limit plus the countdown:
    // 5000 + 1500 = 6500 ms.
    QTimer::singleShot(PaintBoundMs + int(SplashCountdownMs), &loop, [&] { loop.quit(); });
    loop.exec();
    paint.loop = nullptr;

    const auto ms = [](std::int64_t from, std::int64_t to) { return (to - from) / 1e6; };
    report("main_ns", double(mainNs));
    // Written even when it is 0 because the main window never came. The exit status is then 1, and
    // the parent drops the run before reading any figure.
    report("shown_ns", double(shownNs));
    report("splash_main_to_splash_shown_ms", ms(mainNs, splashShownNs));
    if (countdown.shownNs) {
        report("splash_main_to_countdown_ms", ms(mainNs, countdown.shownNs));
        if (shownNs)
            report("splash_countdown_to_shown_ms", ms(countdown.shownNs, shownNs));
    }
    if (splashPaint.paintedNs)
        report("splash_main_to_splash_painted_ms", ms(mainNs, splashPaint.paintedNs));
    if (shownNs) {
        report("splash_main_to_shown_ms", ms(mainNs, shownNs));
        // A main window shown 1535 ms after main began gives 35 ms, inside the 40 ms goal. Ticks
        // that come late count here too, since only the nominal 1500 ms is taken off.
        report("splash_beyond_countdown_ms", ms(mainNs, shownNs) - SplashCountdownMs);
    }
    if (paint.paintedNs)
        report("splash_main_to_painted_ms", ms(mainNs, paint.paintedNs));
    out.flush();

    if (window)
        window->close();
    window.reset();
    // The pointer has become null if the splash deleted itself in the meantime, and deleting null
    // does nothing.
    delete splash.data();
    return shownNs ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Taken before anything else, so that argument handling and the toolkit's start fall inside
    // the measured time.
    const std::int64_t mainNs = monotonicNs();
    // The child modes are picked out before the parent's QCoreApplication exists, because a
    // process can have only one application object and a child makes its own QApplication.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], ChildFlag) == 0) {
            // A missing, negative or unreadable number gives 0, which means no idle wait.
            const double idle = i + 1 < argc ? std::max(0.0, std::atof(argv[i + 1])) : 0.0;
            argc = 1; // the child's toolkit sees no bench options
            // argc goes by reference because QApplication keeps a reference to it for as long as
            // it lives.
            return runChild(argc, argv, mainNs, idle);
        }
        if (std::strcmp(argv[i], SplashChildFlag) == 0) {
            argc = 1;
            return runSplashChild(argc, argv, mainNs);
        }
    }

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Start-up to the main window and resident memory of the console."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Child runs (default 9)."),
                                        QStringLiteral("N"), QStringLiteral("9"));
    const QCommandLineOption idleOption(
        QStringLiteral("idle-seconds"),
        QStringLiteral("Idle time with an open port before memory is read (default 2)."),
        QStringLiteral("S"), QStringLiteral("2"));
    const QCommandLineOption portsOption(QStringLiteral("ports"),
                                         QStringLiteral("Pseudo-terminals offered (default 3)."),
                                         QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption splashRunsOption(
        QStringLiteral("splash-runs"),
        QStringLiteral("Child runs through the splash, 1.6 s each (default 9)."),
        QStringLiteral("N"), QStringLiteral("9"));
    parser.addOption(runsOption);
    parser.addOption(splashRunsOption);
    parser.addOption(idleOption);
    parser.addOption(portsOption);
    parser.process(app);
    // Text that is not a number parses as 0. That becomes one direct run here, while for the
    // splash runs 0 is allowed and skips the second set.
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int splashRuns = std::max(0, parser.value(splashRunsOption).toInt());
    const double idleSeconds = std::max(0.0, parser.value(idleOption).toDouble());
    const int portCount = std::clamp(parser.value(portsOption).toInt(), 1, 16);

    QTextStream out(stdout);
    QTextStream err(stderr);
    // Held until main returns, so that the device paths handed to the children stay valid through
    // all runs.
    std::vector<std::unique_ptr<PseudoTerminal>> ptys;
    QStringList paths;
    for (int i = 0; i < portCount; ++i) {
        ptys.push_back(std::make_unique<PseudoTerminal>());
        if (!ptys.back()->isValid()) {
            err << "no pseudo-terminal\n";
            return 1;
        }
        paths << ptys.back()->devicePath();
    }
    // The settings of these runs live and die with the bench, not in the user's store.
    QTemporaryDir config;
    // A copy: the changes reach the children only, not the parent's own environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(PortMap::EnvironmentVariable), paths.join(':'));
    // A platform already chosen by the caller is kept, so the runs can also be made on a real
    // display.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (config.isValid())
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    QTemporaryDir runtime; // made private to its owner, as the toolkit wants it
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR")) && runtime.isValid())
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    // Samples by figure name without the prefix, one from each successful run that reported the
    // figure. The vectors can therefore differ in length.
    QMap<QString, std::vector<double>> figures;
    std::vector<double> execToMain, execToShown, execBeyondCountdown;
    int failed = 0;
    int splashFailed = 0;
    // One child run; false when it failed or reported no main window.
    const auto runOne = [&](const QStringList& arguments, bool throughSplash) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Taken before start, so that the exec figures include creating the process and loading
        // the program.
        const std::int64_t spawnNs = monotonicNs();
        child.start(QCoreApplication::applicationFilePath(), arguments);
        // Also false when the child could not be started. The kill below then has nothing to do,
        // and the run counts as failed.
        const bool ended = child.waitForFinished(ChildBoundMs);
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        // Checked before anything is stored, so a failed run leaves no samples behind.
        if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return false;
        QMap<QString, double> values;
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            if (!line.startsWith(ChildPrefix))
                continue;
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            // In "child_shown_ns: 5.000" the colon is at index 14 and the prefix is 6 long, so the
            // 8 characters from index 6 give the key "shown_ns" and the rest gives 5.
            values.insert(
                QString::fromLatin1(line.mid(qsizetype(std::strlen(ChildPrefix)),
                                             colon - qsizetype(std::strlen(ChildPrefix)))),
                line.mid(colon + 1).trimmed().toDouble());
        }
        if (!values.contains(QStringLiteral("shown_ns")))
            return false;
        // Spawn time from the parent, shown time from the child. For a splash run, 1560 ms becomes
        // 60 ms once the countdown is taken off.
        const double toShown = (values.value(QStringLiteral("shown_ns")) - spawnNs) / 1e6;
        if (throughSplash) {
            execBeyondCountdown.push_back(toShown - SplashCountdownMs);
        } else {
            execToMain.push_back((values.value(QStringLiteral("main_ns")) - spawnNs) / 1e6);
            execToShown.push_back(toShown);
        }
        // Names ending in "_ns" are readings of the clock since boot. They served for the
        // differences above, and a spread of them would mean nothing.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (!it.key().endsWith(QLatin1String("_ns")))
                figures[it.key()].push_back(it.value());
        return true;
    };
    // One child at a time: each has ended before the next starts, so runs do not compete for the
    // processor or the shared pseudo-terminals.
    for (int run = 0; run < runs; ++run)
        if (!runOne({QString::fromLatin1(ChildFlag), QString::number(idleSeconds)}, false))
            ++failed;
    for (int run = 0; run < splashRuns; ++run)
        if (!runOne({QString::fromLatin1(SplashChildFlag)}, true))
            ++splashFailed;

    out << "# main window made and shown directly: the splash's fixed 1.5 s countdown before it "
           "is not counted\n";
#ifdef NDEBUG
    out << "# optimised build\n";
#else
    out << "# debug build\n";
#endif
    out << "startup_runs: " << runs - failed << " runs\n";
    out << "startup_failed_runs: " << failed << " runs\n";
    out << "startup_ports_offered: " << portCount << " ports\n";
    printSpread(out, QStringLiteral("startup_main_to_shown"),
                figures.value(QStringLiteral("main_to_shown_ms")), "ms");
    printSpread(out, QStringLiteral("startup_main_to_painted"),
                figures.value(QStringLiteral("main_to_painted_ms")), "ms");
    // The four phases follow each other without a gap, so within one run they add up to
    // main_to_shown. Their medians may come from different runs and need not add up.
    print(out, QStringLiteral("startup_phase_application_median"),
          median(figures.value(QStringLiteral("main_to_app_ms"))), "ms");
    print(out, QStringLiteral("startup_phase_services_median"),
          median(figures.value(QStringLiteral("app_to_services_ms"))), "ms");
    print(out, QStringLiteral("startup_phase_window_construct_median"),
          median(figures.value(QStringLiteral("services_to_constructed_ms"))), "ms");
    print(out, QStringLiteral("startup_phase_load_and_show_median"),
          median(figures.value(QStringLiteral("constructed_to_shown_ms"))), "ms");
    printSpread(out, QStringLiteral("startup_exec_to_main"), execToMain, "ms");
    printSpread(out, QStringLiteral("startup_exec_to_shown"), execToShown, "ms");
    // value returns a copy, and binding it to a const reference keeps that copy alive to the end
    // of main. The same holds for the references below.
    const std::vector<double>& shown = figures.value(QStringLiteral("main_to_shown_ms"));
    print(out, QStringLiteral("startup_goal_below"), StartupGoalMs, "ms");
    // The maximum of an empty vector must not be dereferenced. When this one has samples,
    // execToShown has them too, since both are filled by the same successful direct runs.
    if (!shown.empty()) {
        print(out, QStringLiteral("startup_main_to_shown_median_vs_goal"),
              median(shown) / StartupGoalMs, "ratio", 3);
        print(out, QStringLiteral("startup_main_to_shown_max_vs_goal"),
              *std::max_element(shown.begin(), shown.end()) / StartupGoalMs, "ratio", 3);
        print(out, QStringLiteral("startup_exec_to_shown_median_vs_goal"),
              median(execToShown) / StartupGoalMs, "ratio", 3);
    }
    const std::vector<double>& painted = figures.value(QStringLiteral("painted"));
    // Comparing with exactly 1.0 works because the child prints "1.000", which parses back to
    // exactly 1.
    out << "startup_painted_runs: " << std::count(painted.begin(), painted.end(), 1.0) << " runs\n";
    const std::vector<double>& opened = figures.value(QStringLiteral("port_open"));
    out << "memory_port_open_runs: " << std::count(opened.begin(), opened.end(), 1.0) << " runs\n";
    // Takes its vector by value, so the stored samples stay in kB. The kernel's kB are 1024 bytes:
    // 51200 becomes 50 MiB.
    const auto toMiB = [](std::vector<double> kb) {
        for (double& v : kb)
            v /= 1024.0;
        return kb;
    };
    printSpread(out, QStringLiteral("memory_rss_shown"),
                toMiB(figures.value(QStringLiteral("rss_shown_kb"))), "MiB");
    // The time asked for; each run's measured time went into its own CPU percentage.
    print(out, QStringLiteral("memory_idle_seconds"), idleSeconds, "s");
    printSpread(out, QStringLiteral("memory_rss_idle_open_port"),
                toMiB(figures.value(QStringLiteral("rss_idle_kb"))), "MiB");
    printSpread(out, QStringLiteral("memory_hwm"), toMiB(figures.value(QStringLiteral("hwm_kb"))),
                "MiB");
    const std::vector<double>& cpu = figures.value(QStringLiteral("idle_cpu_percent"));
    if (!cpu.empty()) {
        print(out, QStringLiteral("idle_console_cpu_median"), median(cpu), "% of a core", 3);
        print(out, QStringLiteral("idle_console_cpu_goal_below"), IdleCpuGoalPercent, "% of a core",
              3);
        print(out, QStringLiteral("idle_console_cpu_median_vs_goal"),
              median(cpu) / IdleCpuGoalPercent, "ratio", 3);
    }

    out << "# through the splash, as the program starts: its fixed 1.5 s countdown taken off\n";
    out << "startup_splash_runs: " << splashRuns - splashFailed << " runs\n";
    out << "startup_splash_failed_runs: " << splashFailed << " runs\n";
    printSpread(out, QStringLiteral("startup_main_to_splash_shown"),
                figures.value(QStringLiteral("splash_main_to_splash_shown_ms")), "ms");
    printSpread(out, QStringLiteral("startup_main_to_countdown"),
                figures.value(QStringLiteral("splash_main_to_countdown_ms")), "ms");
    printSpread(out, QStringLiteral("startup_countdown_to_shown"),
                figures.value(QStringLiteral("splash_countdown_to_shown_ms")), "ms");
    printSpread(out, QStringLiteral("startup_main_to_splash_painted"),
                figures.value(QStringLiteral("splash_main_to_splash_painted_ms")), "ms");
    const std::vector<double>& beyond = figures.value(QStringLiteral("splash_beyond_countdown_ms"));
    printSpread(out, QStringLiteral("startup_beyond_splash"), beyond, "ms");
    // Starts at the spawn, while the spread before it starts at the child's main. Only the one
    // from main is set against the goal.
    printSpread(out, QStringLiteral("startup_exec_beyond_splash"), execBeyondCountdown, "ms");
    print(out, QStringLiteral("startup_beyond_splash_goal_below"), BeyondSplashGoalMs, "ms");
    if (!beyond.empty())
        print(out, QStringLiteral("startup_beyond_splash_median_vs_goal"),
              median(beyond) / BeyondSplashGoalMs, "ratio", 3);
    // Fails only when a whole set of runs failed: 8 failures out of 9 still return 0. Asking for
    // no splash runs is not a failure.
    return failed == runs || (splashRuns > 0 && splashFailed == splashRuns) ? 1 : 0;
}
