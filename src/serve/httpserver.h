#pragma once

#include "serve/httpconnection.h"
#include "serve/httplimits.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <memory>

class Timer;
class TimerFactory;

// A small HTTP/1.1 server for GET and HEAD within fixed limits (see HttpLimits): `handler`
// answers each request whose head was read. When it holds its most connections, a new one
// closes the connection idle longest, so that a real client still gets in. Requests are
// answered in turns, one per connection that has one waiting, each turn a queued call of its
// own: whatever clients send, the rest of the event loop (the polling) runs between turns.
class HttpServer : public QObject {
    Q_OBJECT
public:
    HttpServer(HttpConnection::Handler handler, TimerFactory& timers, const HttpLimits& limits,
               QObject* parent = nullptr);
    ~HttpServer() override;

    // The port it listens on (the one chosen for port 0), or 0 when it cannot listen.
    quint16 listen(const QHostAddress& host, quint16 port);
    // Why the last listen failed (address in use, not an address of this host…).
    QString errorString() const;
    qsizetype connectionCount() const { return connections.size(); }
    const HttpLimits& limits() const { return bounds; }

private:
    void accept();
    void remove(HttpConnection* connection);
    void want(HttpConnection* connection);
    void turn();

    HttpConnection::Handler handler;
    TimerFactory& timers;
    HttpLimits bounds;
    QTcpServer server;
    QList<HttpConnection*> connections;
    QList<HttpConnection*> waiting; // in the order they asked, each once
    bool turnQueued = false;
    quint64 activity = 0;
    // Accepting pauses when the system refuses a connection (no descriptor left); it resumes
    // after a second.
    std::unique_ptr<Timer> resume;
};
