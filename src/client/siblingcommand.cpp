#include "client/siblingcommand.h"

#include "client/programlaunch.h"

CompanionCommand handedOver(const SiblingCommand& command) {
    const QString program = QString::fromLatin1(command.program);
    const QString name = QString::fromLatin1(command.name);
    return {command.name,
            command.arguments,
            command.summary,
            {},
            {},
            [program, name](QTextStream& err) {
                return launchProgram(siblingProgramPath(program), name, err);
            }};
}

CompanionCommand ranHere(const SiblingCommand& command,
                         std::function<void(QCommandLineParser&)> addOptions,
                         std::function<int(const CommandContext&)> run) {
    return {command.name,          command.arguments, command.summary,
            std::move(addOptions), std::move(run),    {}};
}
