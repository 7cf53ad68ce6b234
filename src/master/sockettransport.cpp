#include "master/sockettransport.h"

SocketTransport::SocketTransport(QString scheme, QString peer, QString host, quint16 port,
                                 LineSettings line, QObject* parent)
    : Transport(parent), m_scheme(std::move(scheme)), m_peer(std::move(peer)),
      m_host(std::move(host)), m_tcpPort(port), m_line(line) {
    connect(&m_stream, &TcpStream::connected, this, [this] {
        if (!m_opening)
            return;
        m_opening = false;
        m_outcome.tell([this] {
            if (isOpen())
                emit opened();
        });
    });
    connect(&m_stream, &TcpStream::connectFailed, this, [this](const QString& reason) {
        if (!m_opening)
            return;
        m_opening = false;
        const QString why = name() + ": " + reason;
        m_outcome.tell([this, why] { emit openFailed(why); });
    });
    // A connection that breaks (reset, unreachable) ends as one the peer closed.
    connect(&m_stream, &TcpStream::disconnected, this, [this] {
        if (m_peerClosed)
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
    // A new connection carries nothing from an earlier one: close() dropped its bytes.
    m_stream.connectToHost(m_host, m_tcpPort);
}

void SocketTransport::close() {
    m_outcome.giveUp();
    m_opening = false;
    m_stream.close();
}

bool SocketTransport::isOpen() const {
    return m_stream.state() == TcpStream::State::Connected;
}

std::optional<QString> SocketTransport::setLine(const LineSettings& line) {
    m_line = line;
    return std::nullopt;
}

bool SocketTransport::sendBytes(const ByteFrame& bytes) {
    return m_stream.write(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<qsizetype>(bytes.size())));
}
