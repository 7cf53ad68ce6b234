#pragma once

#include "serve/httplimits.h"
#include "serve/httprequesthead.h"
#include "serve/httpresponse.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class QTcpSocket;
class Timer;
class TimerFactory;

// One client of the HTTP server: reads a request head within the limits, answers it, keeps
// the connection for the next request or closes it. A head too long is answered 431, a head
// not complete in time 408, a method other than GET and HEAD 405, a body 413; each of these
// closes the connection. It answers one request when the server gives it its turn (serveOne),
// never more: requests a client sent together wait in the socket's bounded buffer and are
// answered one per turn of the event loop, in turn with the other connections. Once more than
// maxUnsentBytes of its responses wait to be taken, nothing more is read until the client has
// taken them all; if it does not within the idle time, the connection is closed.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequestHead&)>;

    // Takes `socket` over; `activity` numbers the moments something happened on it, so that
    // the server can tell which of its connections has been idle longest.
    HttpConnection(QTcpSocket* socket, const HttpLimits& limits, TimerFactory& timers,
                   Handler handler, quint64& activity, QObject* parent = nullptr);
    ~HttpConnection() override;

    // Starts the head's time and asks for a turn if the client sent something already.
    void start();
    // Answers the next request if its head is all there; asks for a further turn (waiting())
    // while more of what the client sent waits to be read.
    void serveOne();
    quint64 lastActivity() const { return lastActive; }
    // Closes the socket at once; finished() follows.
    void abort();

signals:
    // Something the client sent waits to be read: the connection wants a turn.
    void waiting();
    // The socket is closed; the connection may be deleted (later).
    void finished();

private:
    // Head: a request is awaited or under way (head time); Idle: nothing under way (idle
    // time); Held: too much of its responses waits, nothing is read (idle time); Closing: the
    // last response goes out, then the connection ends.
    enum class State { Head, Idle, Held, Closing };

    void readable();
    void holdBack();
    void written();
    void timedOut();
    bool hasInput() const;
    void respond(const HttpResponse& response, const HttpRequestHead* head, bool close);
    void next();
    void halfClose();
    void drain();
    void arm(int ms);
    void touch();

    QTcpSocket* socket;
    HttpLimits limits;
    std::unique_ptr<Timer> deadline;
    Handler handler;
    quint64& activity;
    quint64 lastActive = 0;
    State state = State::Head;
    QByteArray pending;    // what was read of the next head, at most maxHeadBytes + 1
    qsizetype scanned = 0; // how far `pending` was searched for the head's end
    qsizetype drained = 0; // bytes dropped while closing
    bool halfClosed = false;
    bool done = false;
};
