// mk64d: the companion on the command line.
#include "client/runcompanion.h"
#include "companion/companioncommands.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName("mk64d");
    QCoreApplication::setApplicationVersion(MK64D_VERSION);
    const auto commands = companionCommands();
    {
        // --version and --help need no application object: answered before it is made.
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QTextStream out(stdout);
        if (const auto code = answerWithoutApplication(commands, arguments, out)) {
            out.flush();
            return std::fflush(stdout) == 0 ? *code : 1;
        }
    }
    QCoreApplication app(argc, argv);
    return runCompanionProgram(commands);
}
