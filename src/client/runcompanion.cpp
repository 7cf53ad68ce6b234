/*
 * Parses a command line in two passes and runs the command it names. commandOf() finds the name
 * with the common options alone; prepareFor() then sets up the full parser with that command's own
 * options, which answers version and help, reports errors or fills the CommandContext for run(). A
 * command with a handOver function leaves before the second pass. answerWithoutApplication() takes
 * the same path for version and help and leaves other lines to runCompanion(), so the two must
 * keep the same order of tests.
 */
#include "client/runcompanion.h"

#include "client/commandcontext.h"
#include "client/exitcode.h"
#include "client/output.h"
#include "master/registernames.h"
#include "platform/qtclock.h"
#include "platform/qtprecisetimer.h"
#include "platform/qttimer.h"

#include <QCoreApplication>

namespace {

// The result points into `commands`, which must outlive it; the name must match exactly, case
// included.
const CompanionCommand* findCommand(const std::vector<CompanionCommand>& commands,
                                    const QString& name) {
    for (const CompanionCommand& command : commands)
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

// "Registers: temp-ch1 ... setting-mode (write only)."
QString registersLine() {
    QString line = QStringLiteral("Registers:");
    for (const RegisterName& reg : registerNames()) {
        // The size is passed along, so the name need not end in a null character.
        line += u' ' + QString::fromLatin1(reg.name.data(), qsizetype(reg.name.size()));
        if (!reg.readable)
            line += QStringLiteral(" (write only)");
    }
    return line + u'.';
}

QString overview(const std::vector<CompanionCommand>& commands) {
    QString text = "Usage: mk64d [options] COMMAND [arguments]\n"
                   "Reads, writes, watches and finds MK64-D temperature modules (Modbus RTU) on "
                   "serial ports and RTU-over-TCP device servers.\n\nCommands:\n";
    for (const CompanionCommand& command : commands)
        text +=
            QString("  %1 %2\n      %3\n").arg(command.name, command.arguments, command.summary);
    text += QString("\n%1\n\nExit codes: 0 ok, 1 device error (time-out, exception, bad frame, "
                    "vanished port), 2 usage or a refused value.\n'mk64d COMMAND --help' shows "
                    "a command's options.\n")
                .arg(registersLine());
    return text;
}

void prepare(QCommandLineParser& parser, const CompanionCommand* command) {
    // A single dash also starts a long option: -help means --help, not the letters h, e, l and p.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    CommonOptions::addTo(parser);
    if (command && command->addOptions)
        command->addOptions(parser);
}

// The parser of a command's whole line: the common options, the command's own, its usage.
void prepareFor(QCommandLineParser& parser, const CompanionCommand* command) {
    prepare(parser, command);
    if (!command)
        return;
    parser.setApplicationDescription(
        QString("mk64d %1: %2\n%3").arg(command->name, command->summary, registersLine()));
    parser.addPositionalArgument(command->name, "",
                                 QString("%1 %2").arg(command->name, command->arguments));
}

// First pass: the command among the positional arguments. It knows only the common options; a
// command's own ones, which follow its name, do not move the name.
struct CommandLine {
    QStringList positional;
    const CompanionCommand* command = nullptr;
};
CommandLine commandOf(const std::vector<CompanionCommand>& commands, const QStringList& arguments) {
    QCommandLineParser probe;
    // The common options have to be known here, or the value after one of them would be taken for
    // the command's name.
    prepare(probe, nullptr);
    // A false result is expected here: a command's own options are unknown to this parser, yet the
    // positional arguments are still collected.
    probe.parse(arguments);
    CommandLine line{probe.positionalArguments()};
    if (!line.positional.isEmpty())
        line.command = findCommand(commands, line.positional.first());
    return line;
}

// The help of a command line that asks for it (nullopt otherwise); `parser` has parsed it.
std::optional<QString> helpFor(const std::vector<CompanionCommand>& commands,
                               const CompanionCommand* command, const QCommandLineParser& parser) {
    if (!parser.isSet("help"))
        return std::nullopt;
    // Everything after the first "Options:" is kept, which drops the parser's own usage line in
    // favour of the overview's.
    return command ? parser.helpText()
                   : overview(commands) + "\nCommon options:\n" +
                         parser.helpText().section("Options:", 1);
}

} // namespace

std::optional<int> answerWithoutApplication(const std::vector<CompanionCommand>& commands,
                                            const QStringList& arguments, QTextStream& out) {
    const CompanionCommand* command = commandOf(commands, arguments).command;
    if (command && command->handOver)
        return std::nullopt;
    QCommandLineParser parser;
    prepareFor(parser, command);
    // A faulty line is left to runCompanion(), which parses it again and writes the error.
    if (!parser.parse(arguments))
        return std::nullopt;
    if (parser.isSet("version")) {
        out << "mk64d " << QCoreApplication::applicationVersion() << '\n';
        return ExitOk;
    }
    if (auto help = helpFor(commands, command, parser)) {
        // Without an application object the parser does not know the program's name.
        if (!arguments.isEmpty())
            help->replace("<executable_name>", arguments.first());
        out << *help;
        return ExitOk;
    }
    return std::nullopt;
}

int runCompanion(const std::vector<CompanionCommand>& commands, const QStringList& arguments,
                 QTextStream& out, QTextStream& err, TimerFactory& timers, Clock& clock,
                 PreciseTimers& precise) {
    const auto [positional, command] = commandOf(commands, arguments);
    // Comes before the full parse, which would refuse options that only the other program knows; a
    // --help after the name is therefore not answered here either.
    if (command && command->handOver)
        return command->handOver(err);

    QCommandLineParser parser;
    prepareFor(parser, command);
    if (!parser.parse(arguments)) {
        err << "mk64d: " << parser.errorText() << Qt::endl;
        return ExitUsage;
    }
    if (parser.isSet("version")) {
        out << "mk64d " << QCoreApplication::applicationVersion() << '\n';
        return ExitOk;
    }
    if (const auto help = helpFor(commands, command, parser)) {
        out << *help;
        return ExitOk;
    }
    // Tested after help and version, so that 'mk64d --help' succeeds without a command while a
    // bare 'mk64d' prints the overview to err and ends with ExitUsage.
    if (!command) {
        if (positional.isEmpty())
            err << overview(commands);
        else
            err << "mk64d: unknown command '" << positional.first() << "' (see mk64d --help)\n";
        return ExitUsage;
    }
    const auto options = CommonOptions::from(parser);
    if (!options) {
        err << "mk64d " << command->name << ": " << options.failure().why << Qt::endl;
        return options.failure().code;
    }
    // The arguments come from the second pass, since the first would count the separate value of a
    // command's own option as positional. mid(1) drops the command's name: 'read a b' gives a and
    // b.
    const CommandContext context{
        *options, parser, parser.positionalArguments().mid(1), out, err, timers, clock, precise};
    return command->run(context);
}

// Streams, timers and clock are locals here, so a command must not leave anything behind that uses
// them after run() returns.
int runCompanionProgram(const std::vector<CompanionCommand>& commands) {
    reportBrokenPipes();
    QTextStream out(stdout);
    QTextStream err(stderr);
    QtTimerFactory timers;
    QtClock clock;
    QtPreciseTimers precise;
    const int code =
        runCompanion(commands, QCoreApplication::arguments(), out, err, timers, clock, precise);
    out.flush();
    err.flush();
    return code;
}
