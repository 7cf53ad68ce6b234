#pragma once

#include "master/openoutcome.h"
#include "master/transport.h"
#include "platform/tcpstream.h"

// A road over one TCP connection to a peer on the network: the connection's opening, its
// outcome told from the event loop, its closing and the peer closing it. What goes over the
// stream is the subclass's.
class SocketTransport : public Transport {
    Q_OBJECT
public:
    ~SocketTransport() override;

    // Connects without waiting; a connection that hangs is the caller's to give up.
    void open() override;
    void close() override;
    bool isOpen() const override;
    std::optional<QString> setLine(const LineSettings& line) override;
    LineSettings line() const override { return m_line; }
    QString name() const override;
    bool peerClosed() const override { return m_peerClosed; }

protected:
    // scheme names the road (scheme://HOST:PORT); peer is what closes the connection in the
    // message of closedByPeer().
    SocketTransport(QString scheme, QString peer, QString host, quint16 port, LineSettings line,
                    QObject* parent);

    TcpStream& stream() { return m_stream; }
    const QString& host() const { return m_host; }
    quint16 tcpPort() const { return m_tcpPort; }
    // Open and not closed by the peer.
    bool canWrite() const { return isOpen() && !m_peerClosed; }
    // Hands the bytes to the stream, which sends them at once; false when it took none.
    bool sendBytes(const ByteFrame& bytes);

private:
    QString m_scheme;
    QString m_peer;
    QString m_host;
    quint16 m_tcpPort;
    LineSettings m_line;
    TcpStream m_stream;
    OpenOutcome m_outcome{this};
    bool m_opening = false;
    bool m_peerClosed = false;
};
