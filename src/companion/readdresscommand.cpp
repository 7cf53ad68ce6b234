#include "companion/readdresscommand.h"

#include "client/commonoptions.h"
#include "client/exitcode.h"
#include "client/output.h"
#include "companion/configsession.h"

#include <QJsonDocument>

#include <algorithm>

int runReaddress(const CommandContext& context) {
    const QStringList& args = context.arguments;
    const auto from = args.size() == 2 ? parseWhole(args[0], 1, 247) : std::nullopt;
    const auto to = args.size() == 2 ? parseWhole(args[1], 1, 247) : std::nullopt;
    if (!from || !to || *from == *to) {
        context.err << "mk64d readdress: give OLD NEW, two different station addresses from 1 "
                       "to 247"
                    << Qt::endl;
        return ExitUsage;
    }
    InterruptFlag interrupt;
    ConfigSession line(context, context.options.port, context.options.line, interrupt.flag());
    if (const auto code = line.open("readdress"))
        return *code;
    // The same checks and writes as an apply to one module of a document that holds only the
    // new address: NEW must be free, and the module is confirmed there by its random number.
    SettingWords wanted;
    wanted[rowOf(registerNamed("station-address"))] = std::uint16_t(*to);
    const ModuleReport report = line.engine().apply(int(*from), wanted, true, false);
    if (context.options.format == OutputFormat::Json) {
        context.out << QJsonDocument(reportJson(report)).toJson(QJsonDocument::Compact) << '\n';
    } else if (report.status == ModuleReport::Status::Applied) {
        context.out << "station " << *from << " -> " << *to << ": confirmed at " << *to
                    << " (random number " << *report.randomId << "); station " << *from
                    << " answers no longer\n";
    } else if (report.status == ModuleReport::Status::Unchanged) {
        context.out << "station " << *from << " holds station address " << *to
                    << " already\n"; // a module whose register and address differ
    } else if (!report.reason.isEmpty() &&
               std::all_of(report.writes.begin(), report.writes.end(), [](const ConfigWrite& w) {
                   return w.status == ConfigWrite::Status::NotSent;
               })) {
        // Refused before anything was sent: the new address is taken, or OLD did not answer.
        context.err << "mk64d readdress: "
                    << (report.reason.startsWith("station ")
                            ? report.reason
                            : "station " + QString::number(*from) + ": " + report.reason)
                    << "; nothing was written" << Qt::endl;
    } else {
        context.err << "mk64d readdress: " << reportLine(report) << Qt::endl;
    }
    const int code = report.status == ModuleReport::Status::Interrupted ? ExitInterrupted
                     : report.succeeded()                               ? ExitOk
                                                                        : ExitDeviceError;
    return finishOutput(context, "readdress", code);
}
