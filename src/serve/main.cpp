// mk64d-serve: the service (HTTP server, MQTT client); `mk64d serve` hands its command line here.
#include "client/exitcode.h"
#include "client/porttransport.h"
#include "client/runcompanion.h"
#include "client/siblingcommand.h"
#include "serve/servecommand.h"
#include "serve/serveoptions.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <variant>
#include <vector>

namespace {

int serve(const CommandContext& c) {
    // The transport comes first: if it cannot be made, the command ends with that failure's own
    // exit code before runServe is entered.
    auto made = makeTransport(c.options.port, c.options.line);
    if (!made) {
        c.err << "mk64d serve: " << made.failure().why << Qt::endl;
        return made.failure().code;
    }
    return runServe(c.parser, c.arguments, {std::move(*made), c.options.master, c.options.address},
                    c.err, c.timers, c.clock, c.precise);
}

} // namespace

int main(int argc, char* argv[]) {
    // It runs the one command, whose name may be left out; its version is its own.
    std::vector<char*> arguments(argv, argv + argc);
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        // Checked before the application object exists, so a version flag wins wherever it stands.
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v") ||
            !std::strcmp(argv[i], "-version")) {
            std::printf("mk64d-serve %s\n", MK64D_VERSION);
            // A failed write, to a full disk for example, shows up at the flush and becomes exit
            // code 1.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        named = named || !std::strcmp(argv[i], "serve");
    }
    // A writable array, since argv holds char*; it lives until main returns.
    char command[] = "serve";
    if (!named)
        arguments.insert(arguments.begin() + 1, command);
    // Counted before the closing null is added, which argv has but argc leaves out.
    // QCoreApplication keeps referring to both, so neither may change or go away while it lives.
    int count = int(arguments.size());
    arguments.push_back(nullptr);

    QCoreApplication app(count, arguments.data());
    QCoreApplication::setApplicationName("mk64d");
    QCoreApplication::setApplicationVersion(MK64D_VERSION);
    return runCompanionProgram({ranHere(serveSibling, addServeOptions, serve)});
}
