/*
 * Runs one mk64d command line: it looks the command up in a fixed table, parses the arguments with
 * that command's options added, and calls the entry's run function with a context built from them.
 * Usage errors end before any command runs. For trend and serve the entry calls a runner shared by
 * the whole process, or starts another program when none is set. A program that holds such a
 * runner must therefore set it before it calls runCompanion.
 */
#include "companion/companion.h"

#include "companion/commandcontext.h"
#include "companion/exitcode.h"
#include "companion/portscommand.h"
#include "companion/programlaunch.h"
#include "companion/readcommand.h"
#include "companion/searchcommand.h"
#include "companion/watchcommand.h"
#include "companion/writecommand.h"
#include "serve/serveoptions.h"
#include "trend/trendoptions.h"

#include <QCoreApplication>

#include <functional>

namespace {

using Runner = std::function<int(const CommandContext&)>;

// A local static is built at its first use, so the order in which source files are initialised
// does not matter. The reference lets the setter and the table reach the same object.
Runner& trendRunner() {
    static Runner runner;
    return runner;
}

Runner& serveRunner() {
    static Runner runner;
    return runner;
}

// `addOptions` may be empty, for a command with only the common options; `run` is called unchecked
// and must be set.
struct Command {
    const char* name;
    const char* arguments; // for the usage line
    const char* summary;
    std::function<void(QCommandLineParser&)> addOptions;
    std::function<int(const CommandContext&)> run;
};

// Built once and kept until the program ends, which keeps the pointers given out by findCommand
// valid.
const std::vector<Command>& commands() {
    static const std::vector<Command> table{
        {"read",
         "NAME...|all",
         "Read registers and print their values in the window's units. Consecutive registers "
         "are read in one request.",
         {},
         runRead},
        {"write",
         "NAME=VALUE...",
         "Write registers: every value is checked first (one bad value sends nothing), then "
         "each is written and read back.",
         {},
         runWrite},
        {"watch", "NAME...|all [--interval MS] [--count N] [--output FILE]",
         "Read registers again and again: one time-stamped line per reading, flushed at once. "
         "A failed reading is a line of its own; Ctrl+C ends with a summary on standard error.",
         addWatchOptions, runWatch},
        {"search", "[--ports LIST] [--rates LIST] [--addresses RANGE] [--answer-ms MS] [--quiet]",
         "Find modules by port, rate and station address; ports are probed side by side. A "
         "rate counts only when a reply with a good CRC answers the probe. Progress goes to "
         "standard error: in place on a terminal, else a line a second.",
         addSearchOptions, runSearch},
        {"ports",
         "",
         "List the serial ports as the console numbers them, with each adapter's description "
         "and its stable /dev/serial/by-id name.",
         {},
         runPorts},
        {"trend", trendArguments, trendSummary, addTrendOptions,
         [](const CommandContext& c) {
             // The runner is looked up when the command runs, not when the table is built, so one
             // set after the table was first used still counts.
             return trendRunner() ? trendRunner()(c) : launchTrendProgram(c.err);
         }},
        {"serve", serveArguments, serveSummary, addServeOptions,
         [](const CommandContext& c) {
             return serveRunner() ? serveRunner()(c)
                                  : launchProgram(siblingProgramPath(QStringLiteral("mk64d-serve")),
                                                  QStringLiteral("serve"), c.err);
         }},
    };
    return table;
}

// The name must match exactly, case included; nullptr means there is no such command.
const Command* findCommand(const QString& name) {
    for (const Command& command : commands())
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

constexpr const char* kRegisters =
    "Registers: temp-ch1 temp-ch2 board-temp station-address line-speed stop-bits parity "
    "random-id offset-ch1 offset-ch2 sensor-type-ch1 sensor-type-ch2 setting-mode (write only).";

QString overview() {
    QString text = "Usage: mk64d [options] COMMAND [arguments]\n"
                   "Reads, writes, watches and finds MK64-D temperature modules (Modbus RTU) on "
                   "serial ports and RTU-over-TCP device servers.\n\nCommands:\n";
    for (const Command& command : commands())
        text +=
            QString("  %1 %2\n      %3\n").arg(command.name, command.arguments, command.summary);
    text += QString("\n%1\n\nExit codes: 0 ok, 1 device error (time-out, exception, bad frame, "
                    "vanished port), 2 usage or a refused value.\n'mk64d COMMAND --help' shows "
                    "a command's options.\n")
                .arg(kRegisters);
    return text;
}

// Sets up both parsers of runCompanion, so that they agree on the common options and thus on which
// word is the command. With the single-dash mode, -port is read as --port and not as the short
// options p, o, r and t.
void prepare(QCommandLineParser& parser, const Command* command) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    CommonOptions::addTo(parser);
    // Calling an empty std::function throws, so entries without options of their own are passed
    // over.
    if (command && command->addOptions)
        command->addOptions(parser);
}

} // namespace

// Replaces any earlier runner; an empty one brings back the start of the other program.
void setTrendRunner(std::function<int(const CommandContext&)> runner) {
    trendRunner() = std::move(runner);
}

void setServeRunner(std::function<int(const CommandContext&)> runner) {
    serveRunner() = std::move(runner);
}

int runCompanion(const QStringList& arguments, QTextStream& out, QTextStream& err,
                 TimerFactory& timers, Clock& clock) {
    // First pass: find the command among the positional arguments. It knows only the common
    // options; a command's own ones, which follow its name, do not move the name.
    QCommandLineParser probe;
    prepare(probe, nullptr);
    // The return value is ignored, as a command's own options are unknown here and make parse()
    // fail. In `watch all --interval 500` the 500 may land among the positional arguments, but
    // `watch` is still the first.
    probe.parse(arguments);
    const QStringList positional = probe.positionalArguments();
    const Command* command = positional.isEmpty() ? nullptr : findCommand(positional.first());

    QCommandLineParser parser;
    prepare(parser, command);
    if (command) {
        parser.setApplicationDescription(
            QString("mk64d %1: %2\n%3").arg(command->name, command->summary, kRegisters));
        parser.addPositionalArgument(command->name, "",
                                     QString("%1 %2").arg(command->name, command->arguments));
    }
    // parse() is used rather than process(), which would print and end the program by itself; this
    // way messages go to the streams given and the caller gets an exit code.
    if (!parser.parse(arguments)) {
        err << "mk64d: " << parser.errorText() << Qt::endl;
        return ExitUsage;
    }
    // Version and help come before the check for a command, so both work without one. An unknown
    // command with --help gets the overview.
    if (parser.isSet("version")) {
        out << "mk64d " << QCoreApplication::applicationVersion() << '\n';
        return ExitOk;
    }
    if (parser.isSet("help")) {
        // The section after "Options:" drops the parser's own usage head, which the overview
        // replaces.
        out << (command ? parser.helpText()
                        : overview() + "\nCommon options:\n" +
                              parser.helpText().section("Options:", 1));
        return ExitOk;
    }
    if (!command) {
        if (positional.isEmpty())
            err << overview();
        else
            err << "mk64d: unknown command '" << positional.first() << "' (see mk64d --help)\n";
        return ExitUsage;
    }
    QString error;
    const auto options = CommonOptions::from(parser, error);
    if (!options) {
        err << "mk64d " << command->name << ": " << error << Qt::endl;
        return ExitUsage;
    }
    // mid(1) drops the command's name: `read temp-ch1 temp-ch2` leaves the two register names. The
    // context refers to the local parser, so a command must not keep it after returning.
    const CommandContext context{*options, parser, parser.positionalArguments().mid(1), out, err,
                                 timers,   clock};
    return command->run(context);
}
