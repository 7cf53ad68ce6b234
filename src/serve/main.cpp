// mk64d-serve: the service (HTTP server, MQTT client); `mk64d serve` hands its command line here.
#include "client/exitcode.h"
#include "client/porttransport.h"
#include "client/runcompanion.h"
#include "client/siblingcommand.h"
#include "serve/servecommand.h"
#include "serve/serveoptions.h"

#include <QCoreApplication>

#include <variant>

namespace {

int serve(const CommandContext& c) {
    auto made = makeTransport(c.options.port, c.options.line);
    if (!made) {
        c.err << "mk64d serve: " << made.failure().why << Qt::endl;
        return made.failure().code;
    }
    return runServe(c.parser, c.arguments, {std::move(*made), c.options.master, c.options.address},
                    c.err, c.timers, c.clock);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("mk64d");
    QCoreApplication::setApplicationVersion(MK64D_VERSION);
    return runCompanionProgram({ranHere(serveSibling, addServeOptions, serve)});
}
