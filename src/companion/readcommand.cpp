#include "companion/readcommand.h"

#include "client/exitcode.h"
#include "client/output.h"
#include "client/porttransport.h"
#include "client/registerlist.h"
#include "client/session.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <map>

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

    const auto address = static_cast<std::uint8_t>(context.options.address);
    std::map<const RegisterName*, std::uint16_t> values;
    for (const ReadSpan& span : readSpans(wanted)) {
        const auto result = session.run(MasterRequest::readRegisters(
            address, span.first, static_cast<std::uint16_t>(span.registers.size())));
        if (result.status != MasterStatus::Ok) {
            QStringList names;
            for (const RegisterName* reg : span.registers)
                names << nameOf(*reg);
            context.err << "mk64d read: " << names.join(' ') << ": " << describe(result)
                        << Qt::endl;
            return ExitDeviceError;
        }
        for (std::size_t i = 0; i < span.registers.size(); ++i)
            values[span.registers[i]] = result.values[i];
    }

    switch (context.options.format) {
    case OutputFormat::Text:
        for (const RegisterName* reg : wanted)
            context.out << nameOf(*reg) << ": " << valueText(*reg, values[reg]) << '\n';
        break;
    case OutputFormat::Csv:
        context.out << "register,value\n";
        for (const RegisterName* reg : wanted)
            context.out << csvLine({nameOf(*reg), valueText(*reg, values[reg])}) << '\n';
        break;
    case OutputFormat::Json: {
        QJsonObject object;
        for (const RegisterName* reg : wanted)
            object.insert(nameOf(*reg), jsonValue(*reg, values[reg]));
        context.out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
        break;
    }
    }
    context.out.flush();
    return ExitOk;
}
