#include "companion/watchcommand.h"

#include "client/exitcode.h"
#include "client/interruptwatch.h"
#include "client/porttransport.h"
#include "client/readingformat.h"
#include "client/readingloop.h"
#include "client/registerlist.h"
#include "client/session.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>

#include <map>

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

    QFile file;
    QTextStream fileStream;
    QTextStream* out = &context.out;
    if (context.parser.isSet("output")) {
        file.setFileName(context.parser.value("output"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            context.err << "mk64d watch: cannot write " << file.fileName() << ": "
                        << file.errorString() << Qt::endl;
            return ExitUsage;
        }
        fileStream.setDevice(&file);
        out = &fileStream;
    }

    Session session(std::move(std::get<0>(made)), context.timers, context.options.master);
    if (const auto why = session.open()) {
        context.err << "mk64d watch: cannot open " << *why << Qt::endl;
        return ExitDeviceError;
    }

    const OutputFormat format = context.options.format;
    if (const QString header = readingHeader(format, wanted); !header.isEmpty()) {
        *out << header << '\n';
        out->flush();
    }
    ReadingLoop loop(session.master(), static_cast<std::uint8_t>(context.options.address), wanted,
                     int(*interval), int(*count), context.clock, context.timers);
    const QDateTime startWall = QDateTime::currentDateTime();
    std::map<MasterStatus, int> failures;
    QObject::connect(&loop, &ReadingLoop::reading, [&](const Reading& reading) {
        if (!reading.ok)
            ++failures[reading.failure.status];
        *out << readingLine(format, wanted, reading, startWall.addMSecs(reading.atMs)) << '\n';
        out->flush();
    });
    QEventLoop events;
    QObject::connect(&loop, &ReadingLoop::finished, &events, &QEventLoop::quit);
    InterruptWatch interrupt;
    QObject::connect(&interrupt, &InterruptWatch::interrupted, &loop, &ReadingLoop::stop);
    loop.start();
    if (loop.running())
        events.exec();

    QStringList failed;
    for (const auto& [status, n] : failures)
        failed << QString("%1 %2").arg(n).arg(statusWord(status));
    context.err << "mk64d watch: " << loop.readings() << " readings, "
                << loop.readings() - loop.failures() << " ok"
                << (failed.isEmpty() ? QString() : ", " + failed.join(", ")) << " in "
                << QString::number(double(loop.elapsedMs()) / 1000.0, 'f', 1) << " s" << Qt::endl;
    return loop.failures() > 0 ? ExitDeviceError : ExitOk;
}
