/*
 * Builds entries of the command table from a SiblingCommand: handedOver() for one that another
 * program runs, ranHere() for one run in this process. The first fills handOver and leaves run
 * empty, the second does the reverse, and runCompanion() chooses by whether handOver is set.
 */
#include "client/siblingcommand.h"

#include "client/programlaunch.h"

#include <QFileInfo>

QString missingProgramHint(const SiblingCommand& command) {
#ifdef Q_OS_WIN
    return QStringLiteral("%1.exe belongs in the folder of mk64d.exe: install the programs again")
        .arg(QLatin1String(command.program));
#else
    return QStringLiteral("%1 comes with the Debian package %2: apt-get install %2 (as root, or "
                          "with sudo)")
        .arg(QLatin1String(command.program), QLatin1String(command.package));
#endif
}

CompanionCommand handedOver(const SiblingCommand& command) {
    const QString program = QString::fromLatin1(command.program);
    const QString name = QString::fromLatin1(command.name);
    const QString hint = missingProgramHint(command);
    // The lambda owns copies of its strings, so it does not depend on `command` once the entry is
    // built.
    return {command.name,
            command.arguments,
            command.summary,
            {},
            {},
            [program, name, hint](QTextStream& err) {
                const QString path = siblingProgramPath(program);
                const int code = launchProgram(path, name, err);
                // The hint is added only when the file is missing; the exit code stays the one
                // launchProgram() gave.
                if (!QFileInfo::exists(path))
                    err << "mk64d " << name << ": " << hint << Qt::endl;
                return code;
            }};
}

CompanionCommand ranHere(const SiblingCommand& command,
                         std::function<void(QCommandLineParser&)> addOptions,
                         std::function<int(const CommandContext&)> run) {
    return {command.name,          command.arguments, command.summary,
            std::move(addOptions), std::move(run),    {}};
}
