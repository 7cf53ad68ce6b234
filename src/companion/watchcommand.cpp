#include "companion/watchcommand.h"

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

#include <QDateTime>
#include <QEventLoop>

#include <functional>
#include <memory>
#include <optional>

void addWatchOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"interval",
         "Time from one reading's start to the next in ms (default 1000; 0: back "
         "to back).",
         "MS", "1000"},
        {"count", "Readings to take (default 0: until Ctrl+C).", "N", "0"},
        {"output", "Write the lines to FILE instead of standard output.", "FILE"},
    });
    addReopenOption(parser);
}

namespace {

// What a watch asks for.
struct WatchPlan {
    RegisterList wanted;
    int intervalMs = 1000;
    int count = 0;
};

// What a watch did: how the readings written ended, and how long it took.
struct WatchTally {
    ReadingTally readings;
    std::int64_t elapsedMs = 0;
    std::optional<QString> writeFailure;
};

Result<WatchPlan> parseWatch(const CommandContext& context) {
    auto wanted = readableRegisters(context.arguments);
    if (!wanted)
        return wanted.failure();
    const auto interval = parseWhole(context.parser.value("interval"), 0, 86400000);
    const auto count = parseWhole(context.parser.value("count"), 0, 1000000000);
    if (!interval || !count)
        return usageFailure(interval ? "--count needs a number from 0"
                                     : "--interval needs a time in ms from 0");
    return WatchPlan{std::move(*wanted), int(*interval), int(*count)};
}

// Writes a line, the header or a reading; the reason when it did not all go out.
using LineWriter = std::function<std::optional<QString>(const QString& line, bool header)>;

// Every line is flushed and checked as it is written: a reading that did not reach the file is
// not counted, and the first failed write ends the watch. Ctrl+C ends it after the request in
// flight.
WatchTally watch(const CommandContext& context, Session& session, const WatchPlan& plan,
                 const LineWriter& writeLine) {
    WatchTally tally;
    const OutputFormat format = context.options.format;
    if (const QString header = readingHeader(format, plan.wanted); !header.isEmpty())
        tally.writeFailure = writeLine(header, true);
    ReadingLoop loop(session.master(), static_cast<std::uint8_t>(context.options.address),
                     plan.wanted, plan.intervalMs, plan.count, context.clock, context.timers);
    loop.setReopen(reopenFrom(context.parser));
    const QDateTime startWall = QDateTime::currentDateTime();
    QObject::connect(&loop, &ReadingLoop::reading, [&](const Reading& reading) {
        if ((tally.writeFailure = writeLine(
                 readingLine(format, plan.wanted, reading, startWall.addMSecs(reading.atMs)),
                 false))) {
            loop.stop();
            return;
        }
        tally.readings.add(reading);
    });
    QEventLoop events;
    QObject::connect(&loop, &ReadingLoop::finished, &events, &QEventLoop::quit);
    InterruptWatch interrupt;
    QObject::connect(&interrupt, &InterruptWatch::interrupted, &loop, &ReadingLoop::stop);
    if (!tally.writeFailure) {
        loop.start();
        if (loop.running())
            events.exec();
    }
    tally.elapsedMs = loop.elapsedMs();
    return tally;
}

// The summary on standard error: "N readings, M ok, ... in S s"; the exit code.
int report(const CommandContext& context, const WatchTally& tally, const QString& outName) {
    context.err << "mk64d watch: " << tally.readings.summary() << " in "
                << QString::number(double(tally.elapsedMs) / 1000.0, 'f', 1) << " s" << Qt::endl;
    if (tally.writeFailure) {
        context.err << "mk64d watch: cannot write " << outName << ": " << *tally.writeFailure
                    << Qt::endl;
        return ExitDeviceError;
    }
    return tally.readings.failed() > 0 ? ExitDeviceError : ExitOk;
}

} // namespace

int runWatch(const CommandContext& context) {
    const auto fail = [&](const Failure& failure) {
        context.err << "mk64d watch: " << failure.why << Qt::endl;
        return int(failure.code);
    };
    const auto plan = parseWatch(context);
    if (!plan)
        return fail(plan.failure());
    auto transport = makeTransport(context.options.port, context.options.line);
    if (!transport)
        return fail(transport.failure());
    std::unique_ptr<LogFile> log;
    if (context.parser.isSet("output")) {
        log = std::make_unique<LogFile>(context.parser.value("output"), context.err, "mk64d watch");
        if (const auto why = log->open())
            return fail(usageFailure("cannot write " + log->path() + ": " + *why));
    }
    // A line to the log file (whole or not at all), else to standard output.
    const LineWriter writeLine = [&](const QString& line, bool header) {
        if (log)
            return header ? log->writeHeader(line) : log->write(line);
        context.out << line << '\n';
        return flushFailure(context.out);
    };
    Session session(std::move(*transport), context.timers, context.precise, context.options.master);
    if (const auto opened = session.open(); !opened)
        return fail(opened.failure());

    const WatchTally tally = watch(context, session, *plan, writeLine);

    return report(context, tally, log ? log->path() : QStringLiteral("standard output"));
}
