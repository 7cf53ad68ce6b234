/*
 * Carries a trend from its command line to its exit code. The options become a checked plan; then
 * the port, the log and the session are opened, and only after that are the model and the window
 * built and the readings taken on a local event loop. Each reading goes to the log first and
 * reaches the model only if the log took it. A failure before the readings ends the run at once
 * with a message; a later one changes the exit code, but the picture and the closing summary still
 * follow. Whether a display exists is settled before the application object and passed in.
 */
#include "trend/trendcommand.h"

#include "client/exitcode.h"
#include "client/interruptwatch.h"
#include "client/logfile.h"
#include "client/output.h"
#include "client/porttransport.h"
#include "client/readingformat.h"
#include "client/readingloop.h"
#include "client/readingtally.h"
#include "client/registerlist.h"
#include "client/reopenoption.h"
#include "client/session.h"
#include "client/siblingcommand.h"
#include "client/terminal.h"
#include "master/registernames.h"
#include "trend/trendmodel.h"
#include "trend/trendoptions.h"
#include "trend/trendprogress.h"
#include "trend/trendwindow.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryFile>

#include <memory>
#include <optional>

namespace {

// The usage message in parseTrend spells this limit out as 10080, so the two have to change
// together.
constexpr double MostWindowMinutes = 7 * 24 * 60;

// The trend shows the registers in degrees.
bool inDegrees(const RegisterName& reg) {
    return reg.unit == "°C";
}

QString trendRegisterNames() {
    QStringList names;
    for (const RegisterName& reg : registerNames())
        if (reg.readable && inDegrees(reg))
            names << nameOf(reg);
    return names.join(' ');
}

} // namespace

TrendPlatform prepareTrendPlatform(int argc, char** argv) {
    TrendPlatform platform;
    // A platform set from outside is left as it is. canShowWindow then keeps its default of true,
    // so parseTrend does not refuse a window.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return platform;
    // The arguments are searched by hand because Qt reads its platform when the application object
    // is made, before the options are parsed. One or two dashes count, with the file after = or as
    // the next argument.
    bool picture = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        picture = picture || argument == "--png" || argument.startsWith("--png=") ||
                  argument == "-png" || argument.startsWith("-png=");
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const bool display =
        qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#else
    const bool display = true;
#endif
    if (picture || !display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Depends on the display alone: a picture is drawn off screen even where a window could be
    // shown.
    platform.canShowWindow = display;
    return platform;
}

namespace {

// What a trend asks for.
struct TrendPlan {
    RegisterList wanted;
    // In the order of wanted: takeReadings pairs a name with a value by their common index.
    QStringList names;
    int intervalMs = 1000;
    int count = 0;
    double windowMinutes = 0;
    bool headless = false; // --png: a picture, no window
    QString picturePath;
};

// What the readings did.
struct TrendTally {
    ReadingTally logged;               // how the readings the log took ended
    std::optional<QString> logFailure; // the first write the log did not take
    std::int64_t elapsedMs = 0;
};

Result<TrendPlan> parseTrend(const CommandContext& context, const TrendPlatform& platform) {
    auto wanted = readableRegisters(context.arguments);
    if (!wanted)
        return wanted.failure();
    TrendPlan plan;
    for (const RegisterName* reg : *wanted) {
        if (!inDegrees(*reg))
            return usageFailure(nameOf(*reg) + " is not in degrees (a trend shows " +
                                trendRegisterNames() + ")");
        plan.names << nameOf(*reg);
    }
    // Moved only now, because the loop above still reads the list to check the registers and
    // collect their names.
    plan.wanted = std::move(*wanted);
    // The upper limits of the interval and the count both fit an int, so the casts below lose
    // nothing.
    const auto interval = parseWhole(context.parser.value("interval"), 0, 86400000);
    if (!interval)
        return usageFailure("--interval needs a time in ms from 0");
    const auto count = parseWhole(context.parser.value("count"), 0, 1000000000);
    if (!count)
        return usageFailure("--count needs a number from 0");
    plan.intervalMs = int(*interval);
    plan.count = int(*count);
    bool windowOk = false;
    plan.windowMinutes = context.parser.value("window").toDouble(&windowOk);
    // Written as !(x > 0) so that a NaN, which compares false with everything, is refused along
    // with 0 and negative numbers. The upper limit also refuses infinity.
    if (!windowOk || !(plan.windowMinutes > 0) || plan.windowMinutes > MostWindowMinutes)
        return usageFailure("--window needs minutes above 0, at most 10080");
    plan.headless = context.parser.isSet("png");
    plan.picturePath = context.parser.value("png");
    // A count of 0 is accepted for a window, which the user can close, but a picture needs a
    // number of readings after which it is drawn.
    if (plan.headless && (plan.count == 0 || plan.picturePath.isEmpty()))
        return usageFailure("--png FILE needs --count N with N from 1");
    if (!plan.headless && !platform.canShowWindow)
        return usageFailure("no display to show the window on (--count N --png FILE saves the "
                            "chart without one)");
    return plan;
}

// The readings into the log and the model, shown in the window (or only gathered for the
// picture) until they end, Ctrl+C or the window's close. A reading that the log did not take
// is not shown either: the chart is the log's, and "save CSV…" copies the log.
TrendTally takeReadings(const CommandContext& context, Session& session, const TrendPlan& plan,
                        LogFile& log, TrendModel& model, TrendWindow& window) {
    TrendTally tally;
    TrendProgress progress(context.err, plan.headless && standardErrorIsTerminal(), plan.count);
    ReadingLoop loop(session.master(), static_cast<std::uint8_t>(context.options.address),
                     plan.wanted, plan.intervalMs, plan.count, context.clock, context.timers);
    loop.setReopen(reopenFrom(context.parser));
    // The wall clock is read once, and a reading's time is this start plus its atMs: a start at
    // 10:00:00.000 and an atMs of 2500 give 10:00:02.500. The log and the chart share that time.
    const QDateTime startWall = QDateTime::currentDateTime();
    QObject::connect(&loop, &ReadingLoop::reading, [&](const Reading& reading) {
        const QDateTime at = startWall.addMSecs(reading.atMs);
        // The assignment is also the test: write() returns nothing on success. The loop is stopped
        // at the first failure, and the reading is neither counted nor added to the model.
        if ((tally.logFailure =
                 log.write(readingLine(OutputFormat::Csv, plan.wanted, reading, at)))) {
            loop.stop();
            return;
        }
        tally.logged.add(reading);
        progress.reading(tally.logged.readings(), tally.logged.failed());
        const qint64 ms = at.toMSecsSinceEpoch();
        for (std::size_t i = 0; i < plan.wanted.size(); ++i) {
            const QString& name = plan.names[qsizetype(i)];
            // The values are read only when the reading succeeded. The cast takes the register as
            // signed, so 0xFFF6 becomes -10. A failed reading is added once for each register, so
            // every line learns of it.
            if (reading.ok)
                model.add(TrendReading::value(ms, name, std::int16_t(reading.values[i].second)));
            else
                model.add(TrendReading::failed(ms, name, reading.failure.outcome));
        }
    });

    QEventLoop events;
    InterruptWatch interrupt;
    QObject::connect(&interrupt, &InterruptWatch::interrupted, &events, &QEventLoop::quit);
    // For a picture, the end of the readings also ends the event loop. With a window it only
    // changes what the window says, and the window stays open until it is closed or the program is
    // interrupted.
    if (plan.headless) {
        QObject::connect(&loop, &ReadingLoop::finished, &events, &QEventLoop::quit);
    } else {
        QObject::connect(&loop, &ReadingLoop::finished, &window, [&] {
            if (tally.logFailure)
                window.showLogFailed(*tally.logFailure);
            else
                window.showEnded(loop.portGone(), loop.readings());
        });
        // Closing the window ends the program as Ctrl+C does. (lastWindowClosed would not
        // come: Qt sends it only from QApplication::exec, not from this local loop.)
        QObject::connect(&window, &TrendWindow::closed, &events, &QEventLoop::quit);
        window.show();
    }
    loop.start();
    // The readings may already be over when start() returns. A quit() sent before exec() has no
    // effect, so waiting for a picture would then never end. With a window the loop is entered
    // regardless, to keep the result on view.
    if (loop.running() || !plan.headless)
        events.exec();
    // Still running here means that an interrupt or the closed window ended the wait before the
    // readings were complete.
    if (loop.running())
        loop.stop();
    tally.elapsedMs = loop.elapsedMs();
    return tally;
}

} // namespace

int runTrend(const CommandContext& context, const TrendPlatform& platform,
             const TrendFinished& finished) {
    const auto fail = [&](const Failure& failure) {
        context.err << "mk64d trend: " << failure.why << Qt::endl;
        return int(failure.code);
    };
    const auto plan = parseTrend(context, platform);
    if (!plan)
        return fail(plan.failure());
    auto transport = makeTransport(context.options.port, context.options.line);
    if (!transport)
        return fail(transport.failure());
    // The log: the file asked for, else a temporary one that "save CSV…" copies.
    QTemporaryFile temporary;
    // open() gives the temporary file its name, which the log takes below. The file is deleted
    // together with this object, so it is declared ahead of the log and the window and outlives
    // both.
    if (!context.parser.isSet("output") && !temporary.open())
        return fail(usageFailure("cannot make a log file: " + temporary.errorString()));
    LogFile log(context.parser.isSet("output") ? context.parser.value("output")
                                               : temporary.fileName(),
                context.err, "mk64d trend");
    if (const auto why = log.open())
        return fail(usageFailure("cannot write " + log.path() + ": " + *why));
    Session session(std::move(*transport), context.timers, context.precise, context.options.master);
    if (const auto opened = session.open(); !opened)
        return fail(opened.failure());
    // A log that cannot be opened is a usage failure, above; one that stops taking lines later
    // counts as a device error. Header and readings share this text.
    const auto logFailed = [&](const QString& why) {
        return Failure{"cannot write " + log.path() + ": " + why, ExitDeviceError};
    };
    if (const auto why = log.writeHeader(readingHeader(OutputFormat::Csv, plan->wanted)))
        return fail(logFailed(*why));

    // Minutes to milliseconds, fractions included: 1.5 becomes 90000. The model is declared before
    // the window that is built on it, so it is destroyed after it.
    TrendModel model(plan->names, qint64(plan->windowMinutes * 60000.0));
    TrendWindow window(model, context.timers);
    window.setSource(context.options.port, context.options.address);
    window.setLogPath(log.path());
    window.setPlan(qint64(plan->count), qint64(plan->intervalMs));
    const TrendTally tally = takeReadings(context, session, *plan, log, model, window);

    window.refresh();
    // One failed reading is enough for ExitDeviceError, even if all others succeeded. A picture
    // that cannot be saved replaces this with ExitUsage below.
    int code = tally.logged.failed() > 0 || tally.logFailure ? ExitDeviceError : ExitOk;
    if (tally.logFailure)
        context.err << "mk64d trend: " << logFailed(*tally.logFailure).why << Qt::endl;
    if (plan->headless) {
        if (const QString why = window.savePicture(plan->picturePath, TrendWindow::PictureSize);
            !why.isEmpty()) {
            context.err << "mk64d trend: " << why << Qt::endl;
            code = ExitUsage;
        }
    }
    if (finished)
        finished(model, window);
    // At this point ExitUsage can only come from a picture that was not saved, so the summary
    // names the file just when it was written.
    context.err << "mk64d trend: " << tally.logged.summary() << " in "
                << QString::number(double(tally.elapsedMs) / 1000.0, 'f', 1) << " s"
                << (plan->headless && code != ExitUsage ? ", picture " + plan->picturePath
                                                        : QString())
                << Qt::endl;
    return code;
}

CompanionCommand trendCompanionCommand(const TrendPlatform& platform,
                                       const TrendFinished& finished) {
    // platform and finished are captured by value because the command runs after this function has
    // returned.
    return ranHere(trendSibling, addTrendOptions, [platform, finished](const CommandContext& c) {
        return runTrend(c, platform, finished);
    });
}
