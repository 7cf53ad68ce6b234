#include "serve/httpserver.h"

#include "platform/timer.h"
#include "platform/timerfactory.h"

#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {

constexpr int kResumeAcceptingMs = 1000;

} // namespace

HttpServer::HttpServer(HttpConnection::Handler handler, TimerFactory& timers,
                       const HttpLimits& limits, QObject* parent)
    : QObject(parent), handler(std::move(handler)), timers(timers), bounds(limits),
      resume(timers.createTimer()) {
    bounds.maxConnections = std::max(1, bounds.maxConnections);
    // One connection taken per turn of the event loop (Qt stops accepting while one waits, and
    // it is taken by a queued call): under a flood of connections the ones already taken are
    // read in between, so a scrape is answered before newer ones crowd it out.
    server.setMaxPendingConnections(1);
    connect(&server, &QTcpServer::newConnection, this, &HttpServer::accept, Qt::QueuedConnection);
    connect(&server, &QTcpServer::acceptError, this, [this] { resume->start(); });
    resume->setInterval(kResumeAcceptingMs);
    connect(resume.get(), &Timer::tick, this, [this] {
        resume->stop();
        server.resumeAccepting();
    });
}

HttpServer::~HttpServer() = default;

quint16 HttpServer::listen(const QHostAddress& host, quint16 port) {
    return server.listen(host, port) ? server.serverPort() : 0;
}

QString HttpServer::errorString() const {
    return server.errorString();
}

void HttpServer::accept() {
    while (auto* socket = server.nextPendingConnection()) {
        if (connections.size() >= bounds.maxConnections) {
            const auto idlest = std::min_element(
                connections.cbegin(), connections.cend(),
                [](const auto* a, const auto* b) { return a->lastActivity() < b->lastActivity(); });
            (*idlest)->abort(); // removes it
        }
        auto* connection = new HttpConnection(socket, bounds, timers, handler, activity, this);
        connections.append(connection);
        connect(connection, &HttpConnection::finished, this,
                [this, connection] { remove(connection); });
        connect(connection, &HttpConnection::waiting, this,
                [this, connection] { want(connection); });
        connection->start();
    }
}

void HttpServer::remove(HttpConnection* connection) {
    connections.removeOne(connection);
    waiting.removeOne(connection);
    connection->deleteLater();
}

void HttpServer::want(HttpConnection* connection) {
    if (!waiting.contains(connection))
        waiting.append(connection);
    if (turnQueued)
        return;
    turnQueued = true;
    // A call queued from within a turn runs in the event loop's next pass (Qt delivers only
    // what was queued before a pass began), after the sockets and timers that are due.
    QMetaObject::invokeMethod(this, &HttpServer::turn, Qt::QueuedConnection);
}

void HttpServer::turn() {
    turnQueued = false;
    // Those that ask again during this turn are served in the next.
    const auto now = std::exchange(waiting, {});
    for (auto* connection : now)
        if (connections.contains(connection))
            connection->serveOne();
}
