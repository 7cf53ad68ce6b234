/*
 * Saves a module's settings as a document, or brings one or more modules in line with such a
 * document. runConfig checks the arguments and then takes one of two paths: runSave and
 * reportSave, or parseApply, runApply and reportApply. The steps that can fail return a Result,
 * and runConfig alone prints the failure and turns it into the exit code. For apply, the whole
 * plan is checked before the port is opened, so a bad document or address list reaches no module.
 */
#include "companion/configcommand.h"

#include "client/exitcode.h"
#include "client/moduleconfig.h"
#include "client/output.h"
#include "client/stationlist.h"
#include "companion/configsession.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

namespace {

// A settings document is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxDocumentBytes = 1 << 20;

// What `config apply` is to do, all of it checked before the port is opened.
struct ApplyPlan {
    // Indexed by rowOf(register); a slot may be empty, so test it before using its word.
    SettingWords wanted;
    // Holds at least one address, in the order in which the modules are handled.
    QList<int> addresses;
    bool dryRun = false;
};

// One report per address, in the plan's order; `interrupted` is set once any of them was cut
// short.
struct ApplyRun {
    std::vector<ModuleReport> reports;
    bool interrupted = false;
};

// Reads a file, or standard input for "-". The path is put into the messages by hand, because a
// file opened on stdin has no name.
Result<QByteArray> readDocument(const QString& path) {
    QFile file;
    const bool opened = path == "-" ? file.open(stdin, QIODevice::ReadOnly)
                                    : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened)
        return usageFailure(path + ": " + file.errorString() + "; nothing was written");
    // Asks for one byte more than allowed, which tells a document of exactly 1048576 bytes,
    // accepted, from a longer one without reading the rest of a huge file or an endless pipe.
    const QByteArray bytes = file.read(kMaxDocumentBytes + 1);
    if (bytes.size() > kMaxDocumentBytes)
        return usageFailure(path + ": larger than 1 MiB: not a settings document; nothing was "
                                   "written");
    return bytes;
}

// Checks the options first and the document last, and changes nothing on the way.
Result<ApplyPlan> parseApply(const CommandContext& context, const QString& path) {
    if (context.options.format == OutputFormat::Csv)
        return usageFailure("apply reports as text or --json");
    ApplyPlan plan;
    plan.dryRun = context.parser.isSet("dry-run");
    plan.addresses = {context.options.address};
    // When --addresses is given, --address plays no part, not even as 0; the list itself refuses
    // anything outside 1 to 247.
    if (context.parser.isSet("addresses")) {
        QString error;
        const auto list = parseStationList(context.parser.value("addresses"), &error);
        if (!list)
            return usageFailure(error);
        plan.addresses = *list;
    } else if (context.options.address == 0) {
        // Every module on the line would take the writes, and answer them together.
        return usageFailure("apply writes to station addresses 1 to 247, not the broadcast "
                            "address 0");
    }
    // Nothing is written from a document that is refused, to any module.
    const auto bytes = readDocument(path);
    if (!bytes)
        return bytes.failure();
    // The result holds either the reason for a refusal, as text, or the parsed document.
    const auto parsed = parseConfigDocument(*bytes);
    if (const auto* why = std::get_if<QString>(&parsed))
        return usageFailure(path + ": " + *why + "; nothing was written");
    // Only the settings are taken over; the document's other fields, such as the random number and
    // the port, have no effect on the apply.
    plan.wanted = std::get<ModuleConfig>(parsed).settings;
    return plan;
}

// Each module in turn; in text, each difference and each module's line as they come.
Result<ApplyRun> runApply(const CommandContext& context, const ApplyPlan& plan) {
    // This only tells the user. The skip itself comes from the argument below that is true for a
    // single address only. Given one address, several modules would answer together and could no
    // longer be told apart. The notice goes to standard error, which keeps JSON on standard output
    // whole.
    if (const auto address = plan.wanted[rowOf(registerNamed("station-address"))];
        address && plan.addresses.size() > 1)
        context.err << "mk64d config: station-address=" << *address
                    << " is skipped: a station address is written to one module at a time "
                       "(mk64d readdress OLD NEW)"
                    << Qt::endl;
    // Declared before the session, whose engine keeps a reference to the flag: locals are
    // destroyed in reverse order, so the flag outlives it.
    InterruptFlag interrupt;
    auto line = ConfigSession::open(context, interrupt);
    if (!line)
        return line.failure();
    const bool text = context.options.format == OutputFormat::Text;
    ApplyRun run;
    // There is no early exit: after a failure or Ctrl+C the remaining addresses still pass through
    // the engine, so that each has its report.
    for (const int address : plan.addresses) {
        run.reports.push_back(
            (*line)->engine().apply(address, plan.wanted, plan.addresses.size() == 1, plan.dryRun,
                                    [&](const ConfigChange& c) {
                                        // With --json nothing is printed while the modules are
                                        // handled; reportApply writes all reports as one array.
                                        if (text)
                                            context.out << differenceLine(address, c) << Qt::endl;
                                    }));
        run.interrupted =
            run.interrupted || run.reports.back().status == ModuleReport::Status::Interrupted;
        if (text)
            context.out << reportLine(run.reports.back()) << Qt::endl;
    }
    return run;
}

// In text the reports were already printed by runApply, so only JSON is written here. An
// interrupted run still prints the reports it has before the exit code is worked out from them.
int reportApply(const CommandContext& context, const ApplyRun& run) {
    if (context.options.format == OutputFormat::Json) {
        QJsonArray array;
        for (const ModuleReport& report : run.reports)
            array.append(reportJson(report));
        context.out << QJsonDocument(array).toJson(QJsonDocument::Compact) << '\n';
    }
    if (run.interrupted)
        context.err << "mk64d config: interrupted" << Qt::endl;
    return finishOutput(context, "config", applyExitCode(run.reports, run.interrupted));
}

Result<HeldSettings> runSave(const CommandContext& context) {
    InterruptFlag interrupt;
    auto line = ConfigSession::open(context, interrupt);
    if (!line)
        return line.failure();
    auto held = (*line)->engine().read(context.options.address, true);
    // Asked before the result is looked at: a read cut short by Ctrl+C would otherwise pass for a
    // device error, and one that finished just in time would still be saved.
    if (interrupt.isSet())
        return Failure{"interrupted; nothing was saved", ExitInterrupted};
    if (!held)
        return Failure{"station " + QString::number(context.options.address) +
                       ": reading its settings: " + held.failure().why + "; nothing was saved"};
    return held;
}

// The file or "-" is first touched here, after the module was read in full, so a failed read
// leaves an earlier file as it was.
int reportSave(const CommandContext& context, const QString& path, const HeldSettings& held) {
    const ModuleConfig config{held.settings, held.randomId, context.options.port,
                              QDateTime::currentDateTimeUtc(),
                              "mk64d " + QCoreApplication::applicationVersion()};
    const QByteArray document = configDocument(config);
    // The document goes out alone, without the "saved" line, so that it can be piped into `config
    // apply -`.
    if (path == "-") {
        context.out << document;
        return finishOutput(context, "config", ExitOk);
    }
    // Written whole or not at all: an earlier file of that name stays until the new one is in.
    QSaveFile file(path);
    // The order matters: commit() puts the new file in place of the old one, and is reached only
    // after a complete write. On an earlier failure QSaveFile drops its temporary file when it is
    // destroyed.
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() ||
        !file.commit()) {
        context.err << "mk64d config: cannot write " << path << ": " << file.errorString()
                    << Qt::endl;
        return ExitDeviceError;
    }
    context.out << "station " << context.options.address << ": " << settingRegisters().size()
                << " settings saved to " << path << '\n';
    return finishOutput(context, "config", ExitOk);
}

} // namespace

// Both options are declared for the whole config command, so the parser accepts them with save
// too; runConfig refuses them there.
void addConfigOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"addresses",
         "apply: the modules to set, as 3 or 1,2,5-8 (default: --address). The station address "
         "is written only when one module is given.",
         "LIST"},
        {"dry-run", "apply: print what differs and write nothing."},
    });
}

int runConfig(const CommandContext& context) {
    const auto fail = [&](const Failure& failure) {
        context.err << "mk64d config: " << failure.why << Qt::endl;
        return int(failure.code);
    };
    const QStringList& args = context.arguments;
    // The file is required in both forms. The size is tested first, as args[0] must not be read
    // from an empty list.
    if (args.size() != 2 || (args[0] != "save" && args[0] != "apply"))
        return fail(usageFailure("give save FILE or apply FILE"));
    if (args[0] == "save") {
        if (context.parser.isSet("addresses") || context.parser.isSet("dry-run"))
            return fail(usageFailure("save reads one module: give --address"));
        const auto held = runSave(context);
        if (!held)
            return fail(held.failure());
        return reportSave(context, args[1], *held);
    }
    // Must come before runApply, which opens the port and starts to write.
    const auto plan = parseApply(context, args[1]);
    if (!plan)
        return fail(plan.failure());
    const auto run = runApply(context, *plan);
    if (!run)
        return fail(run.failure());
    return reportApply(context, *run);
}
