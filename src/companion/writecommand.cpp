#include "companion/writecommand.h"

#include "client/exitcode.h"
#include "client/interruptwatch.h"
#include "client/output.h"
#include "client/porttransport.h"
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
struct Outcome {
    QString status; // confirmed, not-confirmed, refused, not-sent
    QString readBack;
    QString detail;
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

} // namespace

int runWrite(const CommandContext& context) {
    const QStringList& args = context.arguments;
    if (args.isEmpty()) {
        context.err << "mk64d write: give NAME=VALUE pairs" << Qt::endl;
        return ExitUsage;
    }
    // Every value is checked before anything is sent.
    std::vector<Write> writes;
    for (const QString& arg : args) {
        const qsizetype eq = arg.indexOf('=');
        if (eq <= 0) {
            context.err << "mk64d write: '" << arg << "' is not NAME=VALUE" << Qt::endl;
            return ExitUsage;
        }
        const QString name = arg.left(eq);
        const QString text = arg.mid(eq + 1);
        const RegisterName* reg = findRegisterName(name.toStdString());
        if (!reg) {
            context.err << "mk64d write: unknown register '" << name << "'" << Qt::endl;
            return ExitUsage;
        }
        const auto parsed = encodeRegister(*reg, text.toStdString());
        if (const auto* why = std::get_if<std::string>(&parsed)) {
            context.err << "mk64d write: " << QString::fromStdString(*why) << "; nothing was sent"
                        << Qt::endl;
            return ExitUsage;
        }
        writes.push_back({reg, text, std::get<std::uint16_t>(parsed)});
    }

    auto made = makeTransport(context.options.port, context.options.line);
    if (auto* why = std::get_if<QString>(&made)) {
        context.err << "mk64d write: " << *why << Qt::endl;
        return ExitUsage;
    }
    Session session(std::move(std::get<0>(made)), context.timers, context.options.master);
    if (const auto why = session.open()) {
        context.err << "mk64d write: cannot open " << *why << Qt::endl;
        return ExitDeviceError;
    }

    auto address = static_cast<std::uint8_t>(context.options.address);
    std::vector<Outcome> outcomes;
    bool stopped = false;
    // Ctrl+C ends the command after the request in flight, never in the middle of one, so
    // that the report says which values the module may already hold.
    bool interrupted = false;
    InterruptWatch interrupt;
    QObject::connect(&interrupt, &InterruptWatch::interrupted, [&] { interrupted = true; });
    for (const Write& w : writes) {
        QCoreApplication::processEvents(); // a Ctrl+C that came between two requests
        if (stopped || interrupted) {
            outcomes.push_back(
                {"not-sent",
                 {},
                 interrupted ? "interrupted" : "an earlier write was not confirmed"});
            continue;
        }
        const auto sent = session.run(MasterRequest::writeRegister(address, w.reg->address, w.raw));
        if (sent.outcome == RequestOutcome::Exception) {
            outcomes.push_back({"refused", {}, "the module refused it: " + describe(sent)});
            stopped = true;
            continue;
        }
        if (sent.outcome != RequestOutcome::Answered) {
            // Sent: whether the module took it is unknown. Not sent: a line that was never
            // silent, or a port that took no bytes.
            outcomes.push_back(
                {sent.attempts > 0 ? "not-confirmed" : "not-sent", {}, describe(sent)});
            stopped = true;
            continue;
        }
        // The module answers at its new address and line from the next request on.
        if (w.reg->address == RegStationAddress && address != 0)
            address = static_cast<std::uint8_t>(w.raw);
        const LineSettings line = lineAfter(session.transport().line(), *w.reg, w.raw);
        if (!(line == session.transport().line()))
            if (const auto why = session.transport().setLine(line)) {
                outcomes.push_back({"not-confirmed", {}, *why});
                stopped = true;
                continue;
            }
        if (!w.reg->readable) {
            outcomes.push_back({"confirmed", {}, "the module echoed the write"});
            continue;
        }
        if (interrupted) {
            outcomes.push_back(
                {"not-confirmed", {}, "the module echoed it; interrupted before the read-back"});
            continue;
        }
        const auto back = session.run(MasterRequest::readRegisters(address, w.reg->address, 1));
        if (back.outcome != RequestOutcome::Answered) {
            outcomes.push_back({"not-confirmed", {}, "read back: " + describe(back)});
            stopped = true;
            continue;
        }
        const QString readBack = valueText(*w.reg, back.values[0]);
        if (back.values[0] != w.raw) {
            outcomes.push_back({"not-confirmed", readBack, "read back " + readBack});
            stopped = true;
            continue;
        }
        outcomes.push_back({"confirmed", readBack, {}});
    }

    switch (context.options.format) {
    case OutputFormat::Text:
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const Outcome& o = outcomes[i];
            context.out << nameOf(*writes[i].reg) << '=' << writes[i].text << ": ";
            if (o.status == "confirmed")
                context.out << "confirmed"
                            << (o.readBack.isEmpty() ? " (" + o.detail + ")"
                                                     : " (read back " + o.readBack + ")");
            else if (o.status == "not-confirmed")
                context.out << "sent, not confirmed: " << o.detail;
            else
                context.out << (o.status == "refused" ? "" : "not sent: ") << o.detail;
            context.out << '\n';
        }
        break;
    case OutputFormat::Csv:
        context.out << "register,value,status,read-back,detail\n";
        for (std::size_t i = 0; i < writes.size(); ++i)
            context.out << csvLine({nameOf(*writes[i].reg), writes[i].text, outcomes[i].status,
                                    outcomes[i].readBack, outcomes[i].detail})
                        << '\n';
        break;
    case OutputFormat::Json: {
        QJsonArray array;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            QJsonObject object{{"register", nameOf(*writes[i].reg)},
                               {"value", writes[i].text},
                               {"status", outcomes[i].status}};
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
    if (interrupted)
        context.err << "mk64d write: interrupted" << Qt::endl;
    return finishOutput(context, "write",
                        interrupted ? ExitInterrupted
                        : stopped   ? ExitDeviceError
                                    : ExitOk);
}
