#include "companion/writecommand.h"

#include "client/exitcode.h"
#include "client/interruptwatch.h"
#include "client/output.h"
#include "client/session.h"
#include "device/registermap.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct Write {
    const RegisterName* reg;
    QString text;
    std::uint16_t raw;
};

// What became of one write.
enum class WriteStatus {
    Confirmed,    // echoed, and read back with the value where the register can be read
    NotConfirmed, // sent: whether the module holds the value is not known
    Refused,      // the module answered with an exception
    NotSent,      // never sent (an earlier write failed, Ctrl+C, a line never silent)
};

// The word of a status in CSV and JSON.
QString statusWord(WriteStatus status) {
    switch (status) {
    case WriteStatus::Confirmed:
        return "confirmed";
    case WriteStatus::NotConfirmed:
        return "not-confirmed";
    case WriteStatus::Refused:
        return "refused";
    case WriteStatus::NotSent:
        break;
    }
    return "not-sent";
}

struct Outcome {
    WriteStatus status;
    QString readBack;
    QString detail;
};

// What the run did: an outcome per write, in order.
struct WriteRun {
    std::vector<Outcome> outcomes;
    bool stopped = false;     // a write was not confirmed: the later ones were not sent
    bool interrupted = false; // Ctrl+C
};

// The line after a write of a line setting, which the module takes up after its reply.
LineSettings lineAfter(LineSettings line, const RegisterName& reg, std::uint16_t raw) {
    if (reg.address == RegLineSpeed)
        line.baud = QString::fromLatin1(btEntries[raw].data()).toInt();
    else if (reg.address == RegStopBits)
        line.stopBits = static_cast<LineSettings::StopBits>(raw);
    else if (reg.address == RegParity)
        line.parity = static_cast<LineSettings::Parity>(raw);
    return line;
}

// The writes NAME=VALUE asks for; every value is checked before anything is sent.
Result<std::vector<Write>> parseWrites(const QStringList& args) {
    if (args.isEmpty())
        return usageFailure("give NAME=VALUE pairs");
    std::vector<Write> writes;
    for (const QString& arg : args) {
        const qsizetype eq = arg.indexOf('=');
        if (eq <= 0)
            return usageFailure("'" + arg + "' is not NAME=VALUE");
        const QString name = arg.left(eq);
        const QString text = arg.mid(eq + 1);
        const RegisterName* reg = findRegisterName(name.toStdString());
        if (!reg)
            return usageFailure("unknown register '" + name + "'");
        const auto parsed = encodeRegister(*reg, text.toStdString());
        if (const auto* why = std::get_if<std::string>(&parsed))
            return usageFailure(QString::fromStdString(*why) + "; nothing was sent");
        writes.push_back({reg, text, std::get<std::uint16_t>(parsed)});
    }
    return writes;
}

// One write and its read-back; `address` follows a write of the station address, and the
// session's line a write of a line setting.
Outcome writeOne(Session& session, std::uint8_t& address, const Write& w, const bool& interrupted) {
    const auto sent = session.run(MasterRequest::writeRegister(address, w.reg->address, w.raw));
    if (sent.outcome == RequestOutcome::Exception)
        return {WriteStatus::Refused, {}, "the module refused it: " + describe(sent)};
    if (sent.outcome != RequestOutcome::Answered)
        // Sent: whether the module took it is unknown. Not sent: a line that was never silent,
        // or a port that took no bytes.
        return {sent.attempts > 0 ? WriteStatus::NotConfirmed : WriteStatus::NotSent,
                {},
                describe(sent)};
    // The module answers at its new address and line from the next request on.
    if (w.reg->address == RegStationAddress && address != 0)
        address = static_cast<std::uint8_t>(w.raw);
    const LineSettings line = lineAfter(session.transport().line(), *w.reg, w.raw);
    if (!(line == session.transport().line()))
        if (const auto why = session.transport().setLine(line))
            return {WriteStatus::NotConfirmed, {}, *why};
    if (!w.reg->readable)
        return {WriteStatus::Confirmed, {}, "the module echoed the write"};
    if (interrupted)
        return {WriteStatus::NotConfirmed,
                {},
                "the module echoed it; interrupted before the read-back"};
    const auto back = session.run(MasterRequest::readRegisters(address, w.reg->address, 1));
    if (back.outcome != RequestOutcome::Answered)
        return {WriteStatus::NotConfirmed, {}, "read back: " + describe(back)};
    const QString readBack = valueText(*w.reg, back.values[0]);
    if (back.values[0] != w.raw)
        return {WriteStatus::NotConfirmed, readBack, "read back " + readBack};
    return {WriteStatus::Confirmed, readBack, {}};
}

// The writes in order, each after the one before was confirmed. Ctrl+C ends the run after the
// request in flight, never in the middle of one, so that the report says which values the
// module may already hold.
WriteRun runWrites(Session& session, std::uint8_t address, const std::vector<Write>& writes) {
    WriteRun run;
    InterruptWatch interrupt;
    QObject::connect(&interrupt, &InterruptWatch::interrupted, [&] { run.interrupted = true; });
    for (const Write& w : writes) {
        QCoreApplication::processEvents(); // a Ctrl+C that came between two requests
        if (run.stopped || run.interrupted) {
            run.outcomes.push_back(
                {WriteStatus::NotSent,
                 {},
                 run.interrupted ? "interrupted" : "an earlier write was not confirmed"});
            continue;
        }
        const Outcome outcome = writeOne(session, address, w, run.interrupted);
        // Only a confirmed write lets the next one go.
        run.stopped = outcome.status != WriteStatus::Confirmed;
        run.outcomes.push_back(outcome);
    }
    return run;
}

void report(const CommandContext& context, const std::vector<Write>& writes,
            const std::vector<Outcome>& outcomes) {
    switch (context.options.format) {
    case OutputFormat::Text:
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const Outcome& o = outcomes[i];
            context.out << nameOf(*writes[i].reg) << '=' << writes[i].text << ": ";
            switch (o.status) {
            case WriteStatus::Confirmed:
                context.out << "confirmed"
                            << (o.readBack.isEmpty() ? " (" + o.detail + ")"
                                                     : " (read back " + o.readBack + ")");
                break;
            case WriteStatus::NotConfirmed:
                context.out << "sent, not confirmed: " << o.detail;
                break;
            case WriteStatus::Refused:
                context.out << o.detail;
                break;
            case WriteStatus::NotSent:
                context.out << "not sent: " << o.detail;
                break;
            }
            context.out << '\n';
        }
        break;
    case OutputFormat::Csv:
        context.out << "register,value,status,read-back,detail\n";
        for (std::size_t i = 0; i < writes.size(); ++i)
            context.out << csvLine({nameOf(*writes[i].reg), writes[i].text,
                                    statusWord(outcomes[i].status), outcomes[i].readBack,
                                    outcomes[i].detail})
                        << '\n';
        break;
    case OutputFormat::Json: {
        QJsonArray array;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            QJsonObject object{{"register", nameOf(*writes[i].reg)},
                               {"value", writes[i].text},
                               {"status", statusWord(outcomes[i].status)}};
            if (!outcomes[i].readBack.isEmpty())
                object.insert("read-back", outcomes[i].readBack);
            if (!outcomes[i].detail.isEmpty())
                object.insert("detail", outcomes[i].detail);
            array.append(object);
        }
        context.out << QJsonDocument(array).toJson(QJsonDocument::Compact) << '\n';
        break;
    }
    }
}

} // namespace

int runWrite(const CommandContext& context) {
    const auto fail = [&](const Failure& failure) {
        context.err << "mk64d write: " << failure.why << Qt::endl;
        return int(failure.code);
    };
    const auto writes = parseWrites(context.arguments);
    if (!writes)
        return fail(writes.failure());
    const auto session = Session::openFor(context);
    if (!session)
        return fail(session.failure());

    const WriteRun run =
        runWrites(**session, static_cast<std::uint8_t>(context.options.address), *writes);

    report(context, *writes, run.outcomes);
    if (run.interrupted)
        context.err << "mk64d write: interrupted" << Qt::endl;
    return finishOutput(context, "write",
                        run.interrupted ? ExitInterrupted
                        : run.stopped   ? ExitDeviceError
                                        : ExitOk);
}
