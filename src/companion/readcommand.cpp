#include "companion/readcommand.h"

#include "client/exitcode.h"
#include "client/output.h"
#include "client/registerlist.h"
#include "client/session.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <optional>

namespace {

// What a read got: the values, and for each register not read the reason.
struct RegisterReads {
    std::map<const RegisterName*, std::uint16_t> values;
    std::map<const RegisterName*, QString> failed;
};

// Every value that can be had; each register that could not be read with its reason. A refused
// span is asked again register by register, since a device may refuse one register of a span
// and answer the others; after a time-out or a vanished port the rest is not asked.
RegisterReads readAll(Session& session, std::uint8_t address, const RegisterList& wanted) {
    RegisterReads reads;
    std::optional<MasterResult> stopped;
    const auto readSpan = [&](std::uint16_t first, const RegisterList& regs) {
        if (stopped) {
            for (const RegisterName* reg : regs)
                reads.failed[reg] = "not read: " + describe(*stopped);
            return stopped->outcome;
        }
        const auto result = session.run(
            MasterRequest::readRegisters(address, first, static_cast<std::uint16_t>(regs.size())));
        if (result.outcome == RequestOutcome::Answered) {
            for (std::size_t i = 0; i < regs.size(); ++i)
                reads.values[regs[i]] = result.values[i];
        } else {
            for (const RegisterName* reg : regs)
                reads.failed[reg] = describe(result);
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
            reads.failed.erase(reg);
            readSpan(reg->address, {reg});
        }
    }
    return reads;
}

// The values read, in the order asked.
void report(const CommandContext& context, const RegisterList& wanted,
            const std::map<const RegisterName*, std::uint16_t>& values) {
    RegisterList got;
    for (const RegisterName* reg : wanted)
        if (values.count(reg))
            got.push_back(reg);
    switch (context.options.format) {
    case OutputFormat::Text:
        for (const RegisterName* reg : got)
            context.out << nameOf(*reg) << ": " << valueText(*reg, values.at(reg)) << '\n';
        break;
    case OutputFormat::Csv:
        context.out << "register,value\n";
        for (const RegisterName* reg : got)
            context.out << csvLine({nameOf(*reg), valueText(*reg, values.at(reg))}) << '\n';
        break;
    case OutputFormat::Json: {
        QJsonObject object;
        for (const RegisterName* reg : got)
            object.insert(nameOf(*reg), jsonValue(*reg, values.at(reg)));
        context.out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
        break;
    }
    }
}

} // namespace

int runRead(const CommandContext& context) {
    const auto fail = [&](const Failure& failure) {
        context.err << "mk64d read: " << failure.why << Qt::endl;
        return int(failure.code);
    };
    const auto wanted = readableRegisters(context.arguments);
    if (!wanted)
        return fail(wanted.failure());
    const auto session = Session::openFor(context);
    if (!session)
        return fail(session.failure());
    const RegisterReads reads =
        readAll(**session, static_cast<std::uint8_t>(context.options.address), *wanted);

    for (const RegisterName* reg : *wanted)
        if (const auto why = reads.failed.find(reg); why != reads.failed.end())
            context.err << "mk64d read: " << nameOf(*reg) << ": " << why->second << Qt::endl;
    report(context, *wanted, reads.values);
    return finishOutput(context, "read", reads.failed.empty() ? ExitOk : ExitDeviceError);
}
