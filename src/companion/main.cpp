// mk64d: the companion on the command line.
#include "client/runcompanion.h"
#include "companion/companioncommands.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("mk64d");
    QCoreApplication::setApplicationVersion(MK64D_VERSION);
    return runCompanionProgram(companionCommands());
}
