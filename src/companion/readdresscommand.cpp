#include "companion/readdresscommand.h"

#include "client/commonoptions.h"
#include "client/output.h"
#include "companion/configsession.h"

#include <QJsonDocument>

#include <algorithm>

namespace {

struct Move {
    int from = 0;
    int to = 0;
};

Result<Move> parseMove(const QStringList& args) {
    const auto from = args.size() == 2 ? parseWhole(args[0], 1, 247) : std::nullopt;
    const auto to = args.size() == 2 ? parseWhole(args[1], 1, 247) : std::nullopt;
    if (!from || !to || *from == *to)
        return usageFailure("give OLD NEW, two different station addresses from 1 to 247");
    return Move{int(*from), int(*to)};
}

// The same checks and writes as an apply to one module of a document that holds only the new
// address: NEW must be free, and the module is confirmed there by its random number.
Result<ModuleReport> runMove(const CommandContext& context, const Move& move) {
    InterruptFlag interrupt;
    auto line = ConfigSession::open(context, interrupt);
    if (!line)
        return line.failure();
    SettingWords wanted;
    wanted[rowOf(registerNamed("station-address"))] = std::uint16_t(move.to);
    return (*line)->engine().apply(move.from, wanted, true, false);
}

int reportMove(const CommandContext& context, const Move& move, const ModuleReport& report) {
    const bool nothingSent =
        std::all_of(report.writes.begin(), report.writes.end(),
                    [](const ConfigWrite& w) { return w.status == WriteStatus::NotSent; });
    if (context.options.format == OutputFormat::Json)
        context.out << QJsonDocument(reportJson(report)).toJson(QJsonDocument::Compact) << '\n';
    else if (report.status == ModuleReport::Status::Applied)
        context.out << "station " << move.from << " -> " << move.to << ": confirmed at " << move.to
                    << " (random number " << *report.randomId << "); station " << move.from
                    << " answers no longer\n";
    else if (report.status == ModuleReport::Status::Unchanged)
        // Its register says NEW already, though it answered at OLD.
        context.out << "station " << move.from << " holds station address " << move.to
                    << " already\n";
    else if (!report.reason.isEmpty() && nothingSent)
        // Refused before anything was sent: the new address is taken, or OLD did not answer.
        context.err << "mk64d readdress: "
                    << (report.reason.startsWith("station ")
                            ? report.reason
                            : "station " + QString::number(move.from) + ": " + report.reason)
                    << "; nothing was written" << Qt::endl;
    else
        context.err << "mk64d readdress: " << reportLine(report) << Qt::endl;
    return finishOutput(
        context, "readdress",
        applyExitCode({report}, report.status == ModuleReport::Status::Interrupted));
}

} // namespace

int runReaddress(const CommandContext& context) {
    const auto fail = [&](const Failure& failure) {
        context.err << "mk64d readdress: " << failure.why << Qt::endl;
        return int(failure.code);
    };
    const auto move = parseMove(context.arguments);
    if (!move)
        return fail(move.failure());
    const auto report = runMove(context, *move);
    if (!report)
        return fail(report.failure());
    return reportMove(context, *move, *report);
}
