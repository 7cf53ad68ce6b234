#include "serve/httpserver.h"

#include "platform/timer.h"
#include "platform/timerfactory.h"

#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {

constexpr int kResumeAcceptingMs = 1000;
constexpr int kListenBacklog = 1024;
constexpr int kAcceptsPerTurn = 8;
// Requests answered in one turn at most, whatever the number of connections: a turn stays short,
// and the poll waits no longer than that for its reply to be read.
constexpr qsizetype kAnswersPerTurn = 16;

} // namespace

HttpServer::HttpServer(HttpConnection::Handler handler, TimerFactory& timers,
                       const HttpLimits& limits, QObject* parent)
    : QObject(parent), handler(std::move(handler)), timers(timers), bounds(limits),
      resume(timers.createTimer()) {
    bounds.maxConnections = std::max(1, bounds.maxConnections);
    // A few connections taken per turn of the event loop (Qt stops accepting while that many
    // wait, and they are taken by a queued call): under a flood of connections the ones already
    // taken are read in between, so a scrape is answered before newer ones crowd it out, and a
    // scrape queued behind the flood still comes in soon.
    server.setMaxPendingConnections(kAcceptsPerTurn);
    // Connections beyond those held wait in the system's queue in the order they came, a scrape
    // among them, rather than being dropped to try again a second or three later (Qt asks for
    // a queue of 50).
    server.setListenBacklogSize(kListenBacklog);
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
    // The first in line, one request each; those that ask again queue up behind the others.
    const qsizetype served = std::min<qsizetype>(waiting.size(), kAnswersPerTurn);
    const QList<HttpConnection*> now = waiting.first(served);
    waiting.remove(0, served);
    for (auto* connection : now)
        if (connections.contains(connection))
            connection->serveOne();
    if (!waiting.isEmpty() && !turnQueued) {
        turnQueued = true;
        QMetaObject::invokeMethod(this, &HttpServer::turn, Qt::QueuedConnection);
    }
}
