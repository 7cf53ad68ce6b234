#include "trend/trendcommand.h"

#include "client/exitcode.h"
#include "client/interruptwatch.h"
#include "client/logfile.h"
#include "client/output.h"
#include "client/porttransport.h"
#include "client/readingformat.h"
#include "client/readingloop.h"
#include "client/registerlist.h"
#include "client/session.h"
#include "client/siblingcommand.h"
#include "master/registernames.h"
#include "trend/trendmodel.h"
#include "trend/trendoptions.h"
#include "trend/trendwindow.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryFile>

#include <memory>
#include <optional>

namespace {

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
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return platform;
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
    platform.canShowWindow = display;
    return platform;
}

int runTrend(const CommandContext& context, const TrendPlatform& platform,
             const TrendFinished& finished) {
    const auto fail = [&](const QString& why, int code) {
        context.err << "mk64d trend: " << why << Qt::endl;
        return code;
    };
    QString error;
    const auto wanted = readableRegisters(context.arguments, error);
    if (wanted.empty())
        return fail(error, ExitUsage);
    QStringList names;
    for (const RegisterName* reg : wanted) {
        if (!inDegrees(*reg))
            return fail(nameOf(*reg) + " is not in degrees (a trend shows " + trendRegisterNames() +
                            ")",
                        ExitUsage);
        names << nameOf(*reg);
    }
    const auto interval = parseWhole(context.parser.value("interval"), 0, 86400000);
    if (!interval)
        return fail("--interval needs a time in ms from 0", ExitUsage);
    const auto count = parseWhole(context.parser.value("count"), 0, 1000000000);
    if (!count)
        return fail("--count needs a number from 0", ExitUsage);
    bool windowOk = false;
    const double windowMinutes = context.parser.value("window").toDouble(&windowOk);
    if (!windowOk || !(windowMinutes > 0) || windowMinutes > MostWindowMinutes)
        return fail("--window needs minutes above 0, at most 10080", ExitUsage);
    const bool headless = context.parser.isSet("png");
    const QString picturePath = context.parser.value("png");
    if (headless && (*count == 0 || picturePath.isEmpty()))
        return fail("--png FILE needs --count N with N from 1", ExitUsage);
    if (!headless && !platform.canShowWindow)
        return fail("no display to show the window on (--count N --png FILE saves the chart "
                    "without one)",
                    ExitUsage);
    auto made = makeTransport(context.options.port, context.options.line);
    if (auto* why = std::get_if<QString>(&made))
        return fail(*why, ExitUsage);

    // The log: the file asked for, else a temporary one that "save CSV…" copies.
    QTemporaryFile temporary;
    if (!context.parser.isSet("output") && !temporary.open())
        return fail("cannot make a log file: " + temporary.errorString(), ExitUsage);
    LogFile log(context.parser.isSet("output") ? context.parser.value("output")
                                               : temporary.fileName(),
                context.err, "mk64d trend");
    if (const auto why = log.open())
        return fail("cannot write " + log.path() + ": " + *why, ExitUsage);

    Session session(std::move(std::get<0>(made)), context.timers, context.options.master);
    if (const auto why = session.open())
        return fail("cannot open " + *why, ExitDeviceError);

    const auto logFailed = [&](const QString& why) {
        return "cannot write " + log.path() + ": " + why;
    };
    if (const auto why = log.writeHeader(readingHeader(OutputFormat::Csv, wanted)))
        return fail(logFailed(*why), ExitDeviceError);

    TrendModel model(names, qint64(windowMinutes * 60000.0));
    TrendWindow window(model, context.timers);
    window.setSource(context.options.port, context.options.address);
    window.setLogPath(log.path());
    window.setPlan(qint64(*count), qint64(*interval));

    ReadingLoop loop(session.master(), static_cast<std::uint8_t>(context.options.address), wanted,
                     int(*interval), int(*count), context.clock, context.timers);
    const QDateTime startWall = QDateTime::currentDateTime();
    // A reading that the log did not take is not shown either: the chart is the log's, and
    // "save CSV…" copies the log.
    std::optional<QString> logFailure;
    qint64 logged = 0, loggedOk = 0;
    QObject::connect(&loop, &ReadingLoop::reading, [&](const Reading& reading) {
        const QDateTime at = startWall.addMSecs(reading.atMs);
        if ((logFailure = log.write(readingLine(OutputFormat::Csv, wanted, reading, at)))) {
            loop.stop();
            return;
        }
        ++logged;
        loggedOk += reading.ok ? 1 : 0;
        const qint64 ms = at.toMSecsSinceEpoch();
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (reading.ok)
                model.add(TrendReading::value(ms, names[qsizetype(i)],
                                              std::int16_t(reading.values[i].second)));
            else
                model.add(TrendReading::failed(ms, names[qsizetype(i)], reading.failure.outcome));
        }
    });

    QEventLoop events;
    InterruptWatch interrupt;
    QObject::connect(&interrupt, &InterruptWatch::interrupted, &events, &QEventLoop::quit);
    if (headless) {
        QObject::connect(&loop, &ReadingLoop::finished, &events, &QEventLoop::quit);
    } else {
        QObject::connect(&loop, &ReadingLoop::finished, &window, [&] {
            if (logFailure)
                window.showLogFailed(*logFailure);
            else
                window.showEnded(loop.portGone(), loop.readings());
        });
        // Closing the window ends the program as Ctrl+C does. (lastWindowClosed would not
        // come: Qt sends it only from QApplication::exec, not from this local loop.)
        QObject::connect(&window, &TrendWindow::closed, &events, &QEventLoop::quit);
        window.show();
    }
    loop.start();
    if (loop.running() || !headless)
        events.exec();
    if (loop.running())
        loop.stop();

    window.refresh();
    int code = loop.failures() > 0 || logFailure ? ExitDeviceError : ExitOk;
    if (logFailure)
        context.err << "mk64d trend: " << logFailed(*logFailure) << Qt::endl;
    if (headless) {
        if (const QString why = window.savePicture(picturePath, TrendWindow::PictureSize);
            !why.isEmpty()) {
            context.err << "mk64d trend: " << why << Qt::endl;
            code = ExitUsage;
        }
    }
    if (finished)
        finished(model, window);
    context.err << "mk64d trend: " << logged << " readings, " << loggedOk << " ok in "
                << QString::number(double(loop.elapsedMs()) / 1000.0, 'f', 1) << " s"
                << (headless && code != ExitUsage ? ", picture " + picturePath : QString())
                << Qt::endl;
    return code;
}

CompanionCommand trendCompanionCommand(const TrendPlatform& platform,
                                       const TrendFinished& finished) {
    return ranHere(trendSibling, addTrendOptions, [platform, finished](const CommandContext& c) {
        return runTrend(c, platform, finished);
    });
}
