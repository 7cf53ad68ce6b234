#pragma once

#include "platform/socketcalls.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

// A TCP connection to a peer, on QtCore alone: a non-blocking socket watched by socket
// notifiers. A numeric address is connected to at once; a host name is looked up on a thread
// of its own (that may take seconds), and its addresses are tried in turn. Every outcome comes
// from the event loop, never from within a call; close() or the stream's end drops whatever is
// under way, and nothing of it is told after. The peer's close or the connection's loss is told
// once, after the bytes that came before it.
class TcpStream : public QObject {
    Q_OBJECT
public:
    // Bytes handed over and not yet sent are at most one Modbus TCP frame (260 bytes).
    static constexpr qsizetype MaxUnsent = 260;

    enum class State { Closed, LookingUp, Connecting, Connected };
    Q_ENUM(State)

    explicit TcpStream(QObject* parent = nullptr);
    ~TcpStream() override;

    // Drops any connection, then starts connecting; connected() or connectFailed() tells the
    // outcome.
    void connectToHost(const QString& host, quint16 port);
    // Drops the connection or the attempt, and the bytes not yet sent.
    void close();
    State state() const { return m_state; }

    // Sends the bytes now, the rest as soon as the system takes it; false, and nothing taken,
    // when not connected or when more than MaxUnsent bytes would wait. A connection that
    // breaks on the write is told by disconnected(), from the event loop.
    bool write(const QByteArray& bytes);
    // Everything received since the last call; still there after disconnected().
    QByteArray readAll();

signals:
    void connected();
    void connectFailed(const QString& reason);
    void readyRead();
    // The peer closed the connection, or it broke (reason: how); the stream is closed.
    void disconnected(const QString& reason);

private:
    struct PendingLookup;

    void onLookedUp(unsigned attempt, socketcalls::Lookup found);
    void connectNext();
    void onWritable();
    void onReadable();
    void onConnected();
    void sendUnsent();
    // Closes the socket and stops its notifiers; the stream is then Closed.
    void release();
    // Runs `step` at the next pass of the event loop unless the attempt ended before.
    void later(std::function<void()> step);

    State m_state = State::Closed;
    unsigned m_attempt = 0; // tells a late step or lookup from one of the attempt under way
    std::shared_ptr<PendingLookup> m_lookup;
    std::vector<socketcalls::Address> m_addresses; // still to be tried
    QString m_lastError;
    socketcalls::Handle m_handle = socketcalls::NoHandle;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_connectPoll; // where the notifier alone may not tell a connect's end
    QByteArray m_received;
    QByteArray m_unsent;
};
