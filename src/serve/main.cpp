// mk64d-serve: the companion with the service (HTTP server, MQTT client); `mk64d serve` hands
// its command line here.
#include "client/commandcontext.h"
#include "client/exitcode.h"
#include "client/porttransport.h"
#include "companion/companion.h"
#include "platform/qtclock.h"
#include "platform/qttimer.h"
#include "serve/servecommand.h"

#include <QCoreApplication>
#include <QTextStream>

#include <variant>

namespace {

int serve(const CommandContext& c) {
    auto made = makeTransport(c.options.port, c.options.line);
    if (auto* why = std::get_if<QString>(&made)) {
        c.err << "mk64d serve: " << *why << Qt::endl;
        return ExitUsage;
    }
    return runServe(c.parser, c.arguments,
                    {std::move(std::get<0>(made)), c.options.master, c.options.address}, c.err,
                    c.timers, c.clock);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("mk64d");
    QCoreApplication::setApplicationVersion(MK64D_VERSION);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QtTimerFactory timers;
    QtClock clock;
    setServeRunner(serve);
    const int code = runCompanion(QCoreApplication::arguments(), out, err, timers, clock);
    out.flush();
    err.flush();
    return code;
}
