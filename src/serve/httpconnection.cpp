#include "serve/httpconnection.h"

#include "platform/timer.h"
#include "platform/timerfactory.h"

#include <QTcpSocket>

#include <utility>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#endif

namespace {

bool isGetOrHead(const QByteArray& method) {
    return method == "GET" || method == "HEAD";
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, const HttpLimits& limits, TimerFactory& timers,
                               Handler handler, quint64& activity, QObject* parent)
    : QObject(parent), socket(socket), limits(limits), deadline(timers.createTimer()),
      handler(std::move(handler)), activity(activity) {
    socket->setParent(this);
    // Qt stops reading from the system once this much waits unread: a client that sends
    // without end fills its own send buffer, not our memory.
    socket->setReadBufferSize(limits.maxHeadBytes + 1);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readable);
    connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnection::written);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::abort);
    connect(deadline.get(), &Timer::tick, this, &HttpConnection::timedOut);
    touch();
}

HttpConnection::~HttpConnection() {
    socket->disconnect(this);
}

void HttpConnection::start() {
    arm(limits.headTimeoutMs);
    readable();
}

void HttpConnection::abort() {
    if (done)
        return;
    done = true;
    deadline->stop();
    socket->disconnect(this);
    socket->abort();
    emit finished();
}

void HttpConnection::touch() {
    lastActive = ++activity;
}

void HttpConnection::arm(int ms) {
    deadline->setInterval(ms);
    deadline->start();
}

void HttpConnection::readable() {
    if (done)
        return;
    if (state == State::Closing) {
        drain();
        return;
    }
    // While a response goes out the next request waits in the socket's bounded buffer.
    if (state == State::Writing || socket->bytesAvailable() == 0)
        return;
    touch();
    if (state == State::Idle) {
        // The head time runs from the next request's first byte.
        state = State::Head;
        arm(limits.headTimeoutMs);
    }
    readRequests();
}

void HttpConnection::readRequests() {
    while (!done && state == State::Head) {
        const qsizetype room = limits.maxHeadBytes + 1 - pending.size();
        if (room > 0)
            pending += socket->read(room);
        // Empty lines before a request line are skipped (some clients send one after a body).
        qsizetype blank = 0;
        while (blank < pending.size() && (pending[blank] == '\r' || pending[blank] == '\n'))
            ++blank;
        if (blank > 0) {
            pending.remove(0, blank);
            scanned = 0;
        }
        const qsizetype end = HttpRequestHead::endOf(pending, scanned);
        if (end < 0 || end > limits.maxHeadBytes) {
            if (pending.size() > limits.maxHeadBytes)
                respond(HttpResponse::error(431), nullptr, true);
            else
                scanned = std::max<qsizetype>(0, pending.size() - 2);
            return;
        }
        int status = 400;
        const auto head = HttpRequestHead::parse(QByteArrayView(pending).first(end), &status);
        pending.remove(0, end);
        scanned = 0;
        if (!head) {
            respond(HttpResponse::error(status), nullptr, true);
            return;
        }
        if (!isGetOrHead(head->method)) {
            auto response = HttpResponse::error(405);
            response.fields.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
            // A body that is not read cannot be skipped to reach the next request.
            respond(response, &*head, head->hasBody || !head->keepAlive);
        } else if (head->hasBody) {
            respond(HttpResponse::error(413), &*head, true);
        } else {
            respond(handler(*head), &*head, !head->keepAlive);
        }
    }
}

void HttpConnection::respond(const HttpResponse& response, const HttpRequestHead* head,
                             bool close) {
    const bool headOnly = head && head->method == "HEAD";
    const bool http10KeepAlive = head && head->minorVersion == 0 && !close;
    touch();
    state = close ? State::Closing : State::Writing;
    if (close)
        pending.clear();
    // A response the client does not take is given up after the idle time.
    arm(limits.idleTimeoutMs);
    socket->write(response.bytes(headOnly, close, http10KeepAlive));
    // Out to the system now: a client that already ended its side (shutdown after the request)
    // makes Qt close the socket at the next read, dropping a response still in its buffer.
    socket->flush();
    // Qt does not signal bytesWritten from within its own handler (a request answered there).
    if (socket->bytesToWrite() == 0)
        written();
}

void HttpConnection::written() {
    if (done || socket->bytesToWrite() > 0)
        return;
    touch();
    if (state == State::Closing) {
        halfClose();
        return;
    }
    if (state != State::Writing)
        return;
    state = State::Idle;
    arm(limits.idleTimeoutMs);
    if (socket->bytesAvailable() > 0 || !pending.isEmpty()) {
        state = State::Head;
        arm(limits.headTimeoutMs);
        readRequests();
    }
}

void HttpConnection::halfClose() {
    if (halfClosed)
        return;
    halfClosed = true;
    // The response is out: end our side, then read and drop what the client still sends until
    // it closes, so that the close does not reset the connection before it read the response.
#ifdef Q_OS_WIN
    socket->disconnectFromHost();
#else
    ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
    arm(limits.lingerMs);
    drain();
#endif
}

void HttpConnection::drain() {
    const qsizetype available = socket->bytesAvailable();
    drained += socket->skip(available);
    if (drained > limits.drainBytes)
        abort();
}

void HttpConnection::timedOut() {
    if (done)
        return;
    if (state == State::Head && !pending.isEmpty()) {
        respond(HttpResponse::error(408), nullptr, true);
        return;
    }
    // An idle connection, a response not taken, a head never begun, a close not answered.
    abort();
}
