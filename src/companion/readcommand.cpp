#include "companion/readcommand.h"

#include "client/exitcode.h"
#include "client/output.h"
#include "client/porttransport.h"
#include "client/registerlist.h"
#include "client/session.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <optional>

int runRead(const CommandContext& context) {
    QString error;
    const auto wanted = readableRegisters(context.arguments, error);
    if (wanted.empty()) {
        context.err << "mk64d read: " << error << Qt::endl;
        return ExitUsage;
    }
    auto made = makeTransport(context.options.port, context.options.line);
    if (auto* why = std::get_if<QString>(&made)) {
        context.err << "mk64d read: " << *why << Qt::endl;
        return ExitUsage;
    }
    Session session(std::move(std::get<0>(made)), context.timers, context.options.master);
    if (const auto why = session.open()) {
        context.err << "mk64d read: cannot open " << *why << Qt::endl;
        return ExitDeviceError;
    }

    // Every value that can be had is printed; each register that could not be read is named
    // with its reason. A refused span is asked again register by register, since a device may
    // refuse one register of a span and answer the others; after a time-out or a vanished port
    // the rest is not asked.
    const auto address = static_cast<std::uint8_t>(context.options.address);
    std::map<const RegisterName*, std::uint16_t> values;
    std::map<const RegisterName*, QString> failed;
    std::optional<MasterResult> stopped;
    const auto readSpan = [&](std::uint16_t first, const std::vector<const RegisterName*>& regs) {
        if (stopped) {
            for (const RegisterName* reg : regs)
                failed[reg] = "not read: " + describe(*stopped);
            return stopped->outcome;
        }
        const auto result = session.run(
            MasterRequest::readRegisters(address, first, static_cast<std::uint16_t>(regs.size())));
        if (result.outcome == RequestOutcome::Answered) {
            for (std::size_t i = 0; i < regs.size(); ++i)
                values[regs[i]] = result.values[i];
        } else {
            for (const RegisterName* reg : regs)
                failed[reg] = describe(result);
            // A module that does not answer, or a line that takes nothing, answers no other span.
            if (result.outcome == RequestOutcome::TimedOut ||
                result.outcome == RequestOutcome::PortGone ||
                result.outcome == RequestOutcome::NotSent)
                stopped = result;
        }
        return result.outcome;
    };
    for (const ReadSpan& span : readSpans(wanted)) {
        if (readSpan(span.first, span.registers) != RequestOutcome::Exception ||
            span.registers.size() == 1)
            continue;
        for (const RegisterName* reg : span.registers) {
            failed.erase(reg);
            readSpan(reg->address, {reg});
        }
    }
    for (const RegisterName* reg : wanted)
        if (const auto why = failed.find(reg); why != failed.end())
            context.err << "mk64d read: " << nameOf(*reg) << ": " << why->second << Qt::endl;
    std::vector<const RegisterName*> got;
    for (const RegisterName* reg : wanted)
        if (values.count(reg))
            got.push_back(reg);

    switch (context.options.format) {
    case OutputFormat::Text:
        for (const RegisterName* reg : got)
            context.out << nameOf(*reg) << ": " << valueText(*reg, values[reg]) << '\n';
        break;
    case OutputFormat::Csv:
        context.out << "register,value\n";
        for (const RegisterName* reg : got)
            context.out << csvLine({nameOf(*reg), valueText(*reg, values[reg])}) << '\n';
        break;
    case OutputFormat::Json: {
        QJsonObject object;
        for (const RegisterName* reg : got)
            object.insert(nameOf(*reg), jsonValue(*reg, values[reg]));
        context.out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
        break;
    }
    }
    return finishOutput(context, "read", failed.empty() ? ExitOk : ExitDeviceError);
}
