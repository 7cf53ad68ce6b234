#include "companion/watchcommand.h"

#include "client/exitcode.h"
#include "client/interruptwatch.h"
#include "client/logfile.h"
#include "client/output.h"
#include "client/porttransport.h"
#include "client/readingformat.h"
#include "client/readingloop.h"
#include "client/registerlist.h"
#include "client/session.h"

#include <QDateTime>
#include <QEventLoop>

#include <map>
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
}

int runWatch(const CommandContext& context) {
    QString error;
    const auto wanted = readableRegisters(context.arguments, error);
    if (wanted.empty()) {
        context.err << "mk64d watch: " << error << Qt::endl;
        return ExitUsage;
    }
    const auto interval = parseWhole(context.parser.value("interval"), 0, 86400000);
    const auto count = parseWhole(context.parser.value("count"), 0, 1000000000);
    if (!interval || !count) {
        context.err << "mk64d watch: "
                    << (interval ? "--count needs a number from 0"
                                 : "--interval needs a time in ms from 0")
                    << Qt::endl;
        return ExitUsage;
    }
    auto made = makeTransport(context.options.port, context.options.line);
    if (auto* why = std::get_if<QString>(&made)) {
        context.err << "mk64d watch: " << *why << Qt::endl;
        return ExitUsage;
    }

    std::unique_ptr<LogFile> log;
    if (context.parser.isSet("output")) {
        log = std::make_unique<LogFile>(context.parser.value("output"), context.err, "mk64d watch");
        if (const auto why = log->open()) {
            context.err << "mk64d watch: cannot write " << log->path() << ": " << *why << Qt::endl;
            return ExitUsage;
        }
    }
    // A line to the log file (whole or not at all), else to standard output.
    const auto writeLine = [&](const QString& line, bool header) {
        if (log)
            return header ? log->writeHeader(line) : log->write(line);
        context.out << line << '\n';
        return flushFailure(context.out);
    };

    Session session(std::move(std::get<0>(made)), context.timers, context.options.master);
    if (const auto why = session.open()) {
        context.err << "mk64d watch: cannot open " << *why << Qt::endl;
        return ExitDeviceError;
    }

    // Every line is flushed and checked as it is written: a reading that did not reach the file
    // is not counted, and the first failed write ends the watch.
    const QString outName = log ? log->path() : QStringLiteral("standard output");
    std::optional<QString> writeFailure;
    const OutputFormat format = context.options.format;
    if (const QString header = readingHeader(format, wanted); !header.isEmpty())
        writeFailure = writeLine(header, true);
    ReadingLoop loop(session.master(), static_cast<std::uint8_t>(context.options.address), wanted,
                     int(*interval), int(*count), context.clock, context.timers);
    const QDateTime startWall = QDateTime::currentDateTime();
    int written = 0;
    std::map<RequestOutcome, int> failures;
    QObject::connect(&loop, &ReadingLoop::reading, [&](const Reading& reading) {
        if ((writeFailure = writeLine(
                 readingLine(format, wanted, reading, startWall.addMSecs(reading.atMs)), false))) {
            loop.stop();
            return;
        }
        ++written;
        if (!reading.ok)
            ++failures[reading.failure.outcome];
    });
    QEventLoop events;
    QObject::connect(&loop, &ReadingLoop::finished, &events, &QEventLoop::quit);
    InterruptWatch interrupt;
    QObject::connect(&interrupt, &InterruptWatch::interrupted, &loop, &ReadingLoop::stop);
    if (!writeFailure) {
        loop.start();
        if (loop.running())
            events.exec();
    }

    int failed = 0;
    QStringList failedWords;
    for (const auto& [status, n] : failures) {
        failed += n;
        failedWords << QString("%1 %2").arg(n).arg(outcomeWord(status));
    }
    context.err << "mk64d watch: " << written << " readings, " << written - failed << " ok"
                << (failedWords.isEmpty() ? QString() : ", " + failedWords.join(", ")) << " in "
                << QString::number(double(loop.elapsedMs()) / 1000.0, 'f', 1) << " s" << Qt::endl;
    if (writeFailure) {
        context.err << "mk64d watch: cannot write " << outName << ": " << *writeFailure << Qt::endl;
        return ExitDeviceError;
    }
    return failed > 0 ? ExitDeviceError : ExitOk;
}
