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
// closes the connection. The next request is read only once the response has gone out, and
// the socket's read buffer is bounded, so a client never makes the server hold more than one
// head and one response.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequestHead&)>;

    // Takes `socket` over; `activity` numbers the moments something happened on it, so that
    // the server can tell which of its connections has been idle longest.
    HttpConnection(QTcpSocket* socket, const HttpLimits& limits, TimerFactory& timers,
                   Handler handler, quint64& activity, QObject* parent = nullptr);
    ~HttpConnection() override;

    // Starts the head's time and reads what the client sent so far.
    void start();
    quint64 lastActivity() const { return lastActive; }
    // Closes the socket at once; finished() follows.
    void abort();

signals:
    // The socket is closed; the connection may be deleted (later).
    void finished();

private:
    enum class State { Head, Idle, Writing, Closing };

    void readable();
    void written();
    void timedOut();
    void readRequests();
    void respond(const HttpResponse& response, const HttpRequestHead* head, bool close);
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
