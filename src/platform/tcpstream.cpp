#include "platform/tcpstream.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
// What is received and not yet taken stays below this; reading pauses until it is taken.
constexpr qsizetype kReceiveBound = 64 * 1024;
constexpr qsizetype kReceiveChunk = 4096;
} // namespace

// A name lookup under way and the stream that waits for it; the stream lets go of it (null)
// when it gives the lookup up, so that a late result reaches nobody.
struct TcpStream::PendingLookup {
    std::mutex mutex;
    TcpStream* stream = nullptr;
};

TcpStream::TcpStream(QObject* parent) : QObject(parent) {
    socketcalls::startup();
    m_connectPoll.setInterval(socketcalls::connectPollMs);
    connect(&m_connectPoll, &QTimer::timeout, this, &TcpStream::onWritable);
}

TcpStream::~TcpStream() {
    close();
}

void TcpStream::connectToHost(const QString& host, quint16 port) {
    close();
    socketcalls::Lookup numeric = socketcalls::resolve(host.toUtf8(), port, true);
    if (!numeric.addresses.empty()) {
        m_state = State::Connecting;
        m_addresses = std::move(numeric.addresses);
        connectNext();
        return;
    }
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty()) {
        later([this] { emit connectFailed(QStringLiteral("Host not found")); });
        return;
    }
    // The system's lookup blocks, for seconds when a name server does not answer: on a thread
    // of its own, which outlives the stream if it must and then tells nobody.
    m_state = State::LookingUp;
    auto lookup = std::make_shared<PendingLookup>();
    lookup->stream = this;
    m_lookup = lookup;
    const unsigned attempt = m_attempt;
    try {
        std::thread([lookup, name, port, attempt] {
            socketcalls::Lookup found = socketcalls::resolve(name, port, false);
            const std::lock_guard<std::mutex> hold(lookup->mutex);
            if (TcpStream* stream = lookup->stream) {
                QMetaObject::invokeMethod(
                    stream,
                    [stream, attempt, found = std::move(found)]() mutable {
                        stream->onLookedUp(attempt, std::move(found));
                    },
                    Qt::QueuedConnection);
            }
        }).detach();
    } catch (const std::system_error& error) {
        m_lookup.reset();
        m_state = State::Closed;
        const QString why = QStringLiteral("cannot look the name up: %1").arg(error.what());
        later([this, why] { emit connectFailed(why); });
    }
}

void TcpStream::close() {
    ++m_attempt;
    if (m_lookup) {
        const std::lock_guard<std::mutex> hold(m_lookup->mutex);
        m_lookup->stream = nullptr;
    }
    m_lookup.reset();
    release();
    m_addresses.clear();
    m_lastError.clear();
    m_received.clear();
    m_state = State::Closed;
}

bool TcpStream::write(const QByteArray& bytes) {
    if (m_state != State::Connected || m_unsent.size() + bytes.size() > MaxUnsent)
        return false;
    const bool waiting = !m_unsent.isEmpty();
    m_unsent += bytes;
    // Bytes that wait go first, when the system takes more.
    if (!waiting)
        sendUnsent();
    return true;
}

QByteArray TcpStream::readAll() {
    if (m_readNotifier && !m_readNotifier->isEnabled())
        m_readNotifier->setEnabled(true);
    return std::exchange(m_received, {});
}

void TcpStream::onLookedUp(unsigned attempt, socketcalls::Lookup found) {
    if (attempt != m_attempt || m_state != State::LookingUp)
        return;
    m_lookup.reset();
    if (found.addresses.empty()) {
        m_state = State::Closed;
        emit connectFailed(found.error);
        return;
    }
    m_state = State::Connecting;
    m_addresses = std::move(found.addresses);
    connectNext();
}

void TcpStream::connectNext() {
    while (!m_addresses.empty()) {
        const socketcalls::Address address = m_addresses.front();
        m_addresses.erase(m_addresses.begin());
        int error = 0;
        const socketcalls::Handle handle = socketcalls::openStream(address.family, &error);
        if (handle == socketcalls::NoHandle) {
            m_lastError = socketcalls::errorText(error);
            continue;
        }
        // Watched before the connect starts: Winsock tells its end once, to whoever watches.
        m_handle = handle;
        m_writeNotifier = std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Write);
        connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &TcpStream::onWritable);
        switch (socketcalls::startConnect(handle, address, &error)) {
        case socketcalls::Start::Pending:
            if (socketcalls::connectPollMs > 0)
                m_connectPoll.start();
            return;
        case socketcalls::Start::Connected:
            m_writeNotifier->setEnabled(false);
            later([this] { onConnected(); });
            return;
        case socketcalls::Start::Failed:
            release();
            m_lastError = socketcalls::errorText(error);
            break;
        }
    }
    m_state = State::Closed;
    later([this, why = m_lastError] { emit connectFailed(why); });
}

void TcpStream::onWritable() {
    if (m_state == State::Connected) {
        sendUnsent();
        return;
    }
    if (m_state != State::Connecting)
        return;
    const int result = socketcalls::connectResult(m_handle);
    if (result < 0)
        return; // still connecting
    if (result == 0) {
        onConnected();
        return;
    }
    // Refused or unreachable there: the next address, if any.
    release();
    m_lastError = socketcalls::errorText(result);
    connectNext();
}

void TcpStream::onConnected() {
    m_state = State::Connected;
    m_connectPoll.stop();
    m_writeNotifier->setEnabled(false);
    // Each frame in a segment of its own, now, not after the peer's acknowledgement.
    socketcalls::setNoDelay(m_handle);
    m_readNotifier = std::make_unique<QSocketNotifier>(m_handle, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &TcpStream::onReadable);
    emit connected();
}

void TcpStream::onReadable() {
    bool arrived = false;
    QString ended; // how the connection ended, if it did
    while (m_received.size() < kReceiveBound) {
        const qsizetype at = m_received.size();
        const qsizetype room = std::min(kReceiveBound - at, kReceiveChunk);
        m_received.resize(at + room);
        const socketcalls::Io io = socketcalls::receive(m_handle, m_received.data() + at, room);
        m_received.resize(at + (io.kind == socketcalls::Io::Kind::Done ? io.bytes : 0));
        if (io.kind == socketcalls::Io::Kind::WouldBlock)
            break;
        if (io.kind == socketcalls::Io::Kind::Failed) {
            ended = socketcalls::errorText(io.error);
            break;
        }
        if (io.bytes == 0) {
            ended = QStringLiteral("closed by the peer");
            break;
        }
        arrived = true;
    }
    if (ended.isEmpty() && m_received.size() >= kReceiveBound)
        m_readNotifier->setEnabled(false); // until readAll()
    const unsigned attempt = m_attempt;
    // The bytes first, on the connection as it was: a reply may be answered at once.
    if (arrived) {
        const QPointer<TcpStream> alive(this);
        emit readyRead();
        if (!alive || attempt != m_attempt)
            return;
    }
    if (ended.isEmpty() || m_state != State::Connected)
        return;
    release();
    m_state = State::Closed;
    emit disconnected(ended);
}

void TcpStream::sendUnsent() {
    while (!m_unsent.isEmpty()) {
        const socketcalls::Io io =
            socketcalls::send(m_handle, m_unsent.constData(), m_unsent.size());
        if (io.kind == socketcalls::Io::Kind::Failed) {
            // Reset by the peer: told as its close, from the event loop.
            const QString why = socketcalls::errorText(io.error);
            release();
            m_state = State::Closed;
            later([this, why] { emit disconnected(why); });
            return;
        }
        if (io.kind == socketcalls::Io::Kind::WouldBlock || io.bytes == 0) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        m_unsent.remove(0, qsizetype(io.bytes));
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void TcpStream::release() {
    // The notifiers go before the socket they watch.
    m_connectPoll.stop();
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_handle != socketcalls::NoHandle)
        socketcalls::closeStream(m_handle);
    m_handle = socketcalls::NoHandle;
    m_unsent.clear();
}

void TcpStream::later(std::function<void()> step) {
    const unsigned attempt = m_attempt;
    QMetaObject::invokeMethod(
        this,
        [this, attempt, step = std::move(step)] {
            if (attempt == m_attempt)
                step();
        },
        Qt::QueuedConnection);
}
