#include "master/sockettransport.h"

#include <QAbstractSocket>

SocketTransport::SocketTransport(QString scheme, QString peer, QString host, quint16 port,
                                 LineSettings line, QObject* parent)
    : Transport(parent), m_scheme(std::move(scheme)), m_peer(std::move(peer)),
      m_host(std::move(host)), m_tcpPort(port), m_line(line) {
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        if (!m_opening)
            return;
        m_opening = false;
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_outcome.tell([this] {
            if (isOpen())
                emit opened();
        });
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &SocketTransport::onError);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_closing || m_peerClosed || m_opening)
            return;
        m_peerClosed = true;
        emit closedByPeer(name() + ": " + m_peer + " closed the connection");
    });
}

SocketTransport::~SocketTransport() {
    close();
}

QString SocketTransport::name() const {
    return m_scheme + "://" + m_host + ':' + QString::number(m_tcpPort);
}

void SocketTransport::open() {
    close();
    m_peerClosed = false;
    m_opening = true;
    // A new connection carries nothing from an earlier one: abort() dropped its buffers.
    m_socket.connectToHost(m_host, m_tcpPort);
}

void SocketTransport::onError() {
    if (!m_opening)
        return; // an open connection that breaks ends in disconnected()
    m_opening = false;
    const QString why = name() + ": " + m_socket.errorString();
    m_closing = true;
    m_socket.abort();
    m_closing = false;
    m_outcome.tell([this, why] { emit openFailed(why); });
}

void SocketTransport::close() {
    m_outcome.giveUp();
    m_opening = false;
    m_closing = true;
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        m_socket.disconnectFromHost();
        if (m_socket.state() != QAbstractSocket::UnconnectedState)
            m_socket.abort();
    }
    m_closing = false;
}

bool SocketTransport::isOpen() const {
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

std::optional<QString> SocketTransport::setLine(const LineSettings& line) {
    m_line = line;
    return std::nullopt;
}

bool SocketTransport::sendBytes(const ByteFrame& bytes) {
    const auto data = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<qsizetype>(bytes.size()));
    if (m_socket.write(data) != data.size())
        return false;
    m_socket.flush(); // one segment now, not at the next pass of the event loop
    return true;
}
