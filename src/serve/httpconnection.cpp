#include "serve/httpconnection.h"

#include "platform/timer.h"
#include "platform/timerfactory.h"

#include <QTcpSocket>

#include <utility>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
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
    // The system keeps no more than about this of responses the client has not taken either
    // (unset, Linux grows it to megabytes for a reader that never reads).
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                            int(limits.maxUnsentBytes));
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
#ifdef Q_OS_LINUX
    // Responses the client did not take: reset rather than close, or the system would hold them
    // and the connection for minutes trying to deliver them (and the client would not know).
    const int fd = int(socket->socketDescriptor());
    int unsent = 0;
    if (fd >= 0 &&
        (socket->bytesToWrite() > 0 || (::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0))) {
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
#endif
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

bool HttpConnection::hasInput() const {
    return !pending.isEmpty() || socket->bytesAvailable() > 0;
}

void HttpConnection::readable() {
    if (done)
        return;
    if (state == State::Closing) {
        drain();
        return;
    }
    // While its responses wait to be taken the next request waits in the socket's buffer.
    if (state == State::Held || socket->bytesAvailable() == 0)
        return;
    touch();
    if (state == State::Idle) {
        // The head time runs from the next request's first byte.
        state = State::Head;
        arm(limits.headTimeoutMs);
    }
    emit waiting();
}

void HttpConnection::serveOne() {
    if (done || state != State::Head)
        return;
    // Empty lines before a request line are skipped (some clients send one after a body).
    if (pending.isEmpty()) {
        char c = 0;
        while (socket->peek(&c, 1) == 1 && (c == '\r' || c == '\n'))
            socket->skip(1);
    }
    // Only the next head is taken from the socket; what follows it stays in the socket's buffer
    // (see holdBack).
    const QByteArray ahead = socket->peek(limits.maxHeadBytes + 1 - pending.size());
    const QByteArray bytes = pending + ahead;
    const qsizetype end = HttpRequestHead::endOf(bytes, scanned);
    if (end < 0 || end > limits.maxHeadBytes) {
        if (bytes.size() > limits.maxHeadBytes) {
            respond(HttpResponse::error(431), nullptr, true);
        } else {
            // The rest of the head comes with the next readyRead.
            pending = bytes;
            socket->skip(ahead.size());
            scanned = std::max<qsizetype>(0, pending.size() - 2);
            holdBack();
        }
        return;
    }
    socket->skip(end - pending.size());
    pending.clear();
    scanned = 0;
    holdBack();
    int status = 400;
    const auto head = HttpRequestHead::parse(QByteArrayView(bytes).first(end), &status);
    if (!head) {
        respond(HttpResponse::error(status), nullptr, true);
    } else if (!isGetOrHead(head->method)) {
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

void HttpConnection::respond(const HttpResponse& response, const HttpRequestHead* head,
                             bool close) {
    const bool headOnly = head && head->method == "HEAD";
    const bool http10KeepAlive = head && head->minorVersion == 0 && !close;
    touch();
    if (close) {
        state = State::Closing;
        pending.clear();
    }
    // Responses the client does not take are given up after the idle time.
    arm(limits.idleTimeoutMs);
    socket->write(response.bytes(headOnly, close, http10KeepAlive));
    // Out to the system now: a client that already ended its side (shutdown after the request)
    // makes Qt close the socket at the next read, dropping a response still in its buffer.
    socket->flush();
    if (close) {
        // Qt does not signal bytesWritten from within its own handler.
        if (socket->bytesToWrite() == 0)
            halfClose();
        return;
    }
    if (socket->bytesToWrite() > limits.maxUnsentBytes) {
        state = State::Held;
        return;
    }
    next();
}

void HttpConnection::holdBack() {
    // Requests the client sent together wait for their turns in the socket's buffer, and Qt
    // reads nothing more meanwhile: a client that ended its side after them still gets every
    // answer (Qt closes the socket as soon as it reads the end).
    const qsizetype waiting = socket->bytesAvailable();
    socket->setReadBufferSize(waiting > 0 ? waiting : limits.maxHeadBytes + 1);
}

// After a response, or once held responses were taken: a turn for what waits, else idle.
void HttpConnection::next() {
    if (hasInput()) {
        state = State::Head;
        arm(limits.headTimeoutMs);
        emit waiting();
    } else {
        state = State::Idle;
        arm(limits.idleTimeoutMs);
    }
}

void HttpConnection::written() {
    if (done || socket->bytesToWrite() > 0)
        return;
    touch();
    if (state == State::Closing) {
        halfClose();
        return;
    }
    if (state == State::Held)
        next();
    else if (state == State::Idle)
        arm(limits.idleTimeoutMs);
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
    if (state == State::Head && hasInput()) {
        respond(HttpResponse::error(408), nullptr, true);
        return;
    }
    // An idle connection, a response not taken, a head never begun, a close not answered.
    abort();
}
