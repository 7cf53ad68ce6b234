#include "companion/writecommand.h"

#include "client/exitcode.h"
#include "client/interruptflag.h"
#include "client/output.h"
#include "client/session.h"
#include "client/writestep.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct Write {
    const RegisterName* reg;
    QString text;
    std::uint16_t raw;
};

// What the run did: an outcome per write, in order.
struct WriteRun {
    std::vector<WriteOutcome> outcomes;
    bool stopped = false;     // a write was not confirmed: the later ones were not sent
    bool interrupted = false; // Ctrl+C
};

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

// The writes in order, each after the one before was confirmed. Ctrl+C ends the run after the
// request in flight, never in the middle of one, so that the report says which values the
// module may already hold.
WriteRun runWrites(Session& session, std::uint8_t address, const std::vector<Write>& writes) {
    WriteRun run;
    const RequestLine line = requestLineOf(session);
    const InterruptFlag interrupt;
    for (const Write& w : writes) {
        run.interrupted = interrupt.isSet();
        if (run.stopped || run.interrupted) {
            run.outcomes.push_back(
                {WriteStatus::NotSent,
                 {},
                 run.interrupted ? "interrupted" : "an earlier write was not confirmed"});
            continue;
        }
        const WriteOutcome outcome =
            writeOne(line, address, *w.reg, w.raw, [&] { return interrupt.isSet(); });
        // Only a confirmed write lets the next one go.
        run.stopped = outcome.status != WriteStatus::Confirmed;
        run.outcomes.push_back(outcome);
    }
    run.interrupted = interrupt.isSet();
    return run;
}

void report(const CommandContext& context, const std::vector<Write>& writes,
            const std::vector<WriteOutcome>& outcomes) {
    switch (context.options.format) {
    case OutputFormat::Text:
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const WriteOutcome& o = outcomes[i];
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
