/*
 * Makes asynchronous opening and requests look like plain calls: open() and run() each wait in a
 * local event loop until a signal brings the outcome. openFor() makes the transport, then the
 * session on it, and opens it, returning the first failure met. Other events are handled during
 * these waits, so code elsewhere can run before the call returns.
 */
#include "client/session.h"

#include "client/commandcontext.h"
#include "client/porttransport.h"
#include "client/refusedport.h"
#include "master/transportopener.h"

#include <QEventLoop>

Session::Session(std::unique_ptr<Transport> transport, TimerFactory& timers, PreciseTimers& precise,
                 MasterSettings settings)
    : m_transport(std::move(transport)), m_timers(timers),
      m_master(std::make_unique<ModbusMaster>(*m_transport, timers, precise, settings)) {}

Session::~Session() {
    // The master works on *m_transport, so it goes first and does not see the close.
    m_master.reset();
    m_transport->close();
}

Result<> Session::open() {
    TransportOpener opener(*m_transport, m_timers);
    std::optional<QString> failure;
    bool done = false;
    QEventLoop loop;
    QObject::connect(&opener, &TransportOpener::opened, &loop, [&] {
        done = true;
        loop.quit();
    });
    QObject::connect(&opener, &TransportOpener::failed, &loop, [&](const QString& reason) {
        failure = reason;
        done = true;
        loop.quit();
    });
    opener.start();
    // start() may signal before it returns. A quit() on a loop that is not yet running is lost, so
    // exec() would then wait for a signal that has already come.
    if (!done)
        loop.exec();
    if (failure)
        return Failure{"cannot open " + withRefusedPortHint(*failure), ExitDeviceError};
    return {};
}

Result<std::unique_ptr<Session>> Session::openFor(const CommandContext& context) {
    return openFor(context, context.options.port, context.options.line);
}

Result<std::unique_ptr<Session>> Session::openFor(const CommandContext& context,
                                                  const QString& port, const LineSettings& line) {
    auto transport = makeTransport(port, line);
    if (!transport)
        return transport.failure();
    auto session = std::make_unique<Session>(std::move(*transport), context.timers, context.precise,
                                             context.options.master);
    // On failure the session is dropped here and its destructor closes the transport.
    if (const auto opened = session->open(); !opened)
        return opened.failure();
    return Result<std::unique_ptr<Session>>(std::move(session));
}

MasterResult Session::run(const MasterRequest& request) {
    std::optional<MasterResult> result;
    QEventLoop loop;
    const auto connection = QObject::connect(m_master.get(), &ModbusMaster::finished, &loop,
                                             [&](const MasterResult& r) {
                                                 result = r;
                                                 loop.quit();
                                             });
    // The connection is made before this call because the result may arrive within it; a refused
    // request has no result to wait for.
    if (!m_master->send(request)) {
        QObject::disconnect(connection);
        MasterResult busy;
        busy.outcome = RequestOutcome::NotSent;
        busy.detail = "the master is busy";
        return busy;
    }
    if (!result)
        loop.exec();
    QObject::disconnect(connection);
    return *result;
}
