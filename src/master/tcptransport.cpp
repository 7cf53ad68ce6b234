#include "master/tcptransport.h"

#include "modbus/mbapcodec.h"

#include <QAbstractSocket>

#include <algorithm>

namespace {
constexpr int kMinStreamSilenceMs = 10;
}

TcpTransport::TcpTransport(QString host, quint16 port, LineSettings line, int connectMs,
                           QObject* parent)
    : Transport(parent), m_host(std::move(host)), m_tcpPort(port), m_line(line),
      m_connectMs(connectMs) {
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(&m_socket, &QTcpSocket::readyRead, this, &Transport::bytesArrived);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_closing || m_gone)
            return;
        m_gone = true;
        emit gone(name() + ": the device server closed the connection");
    });
}

TcpTransport::~TcpTransport() {
    close();
}

QString TcpTransport::name() const {
    return "tcp://" + m_host + ':' + QString::number(m_tcpPort);
}

std::optional<QString> TcpTransport::open() {
    m_gone = false;
    m_socket.connectToHost(m_host, m_tcpPort);
    if (!m_socket.waitForConnected(m_connectMs)) {
        const QString why = name() + ": " + m_socket.errorString();
        m_socket.abort();
        return why;
    }
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return std::nullopt;
}

void TcpTransport::close() {
    m_closing = true;
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        m_socket.disconnectFromHost();
        if (m_socket.state() != QAbstractSocket::UnconnectedState)
            m_socket.abort();
    }
    m_closing = false;
}

bool TcpTransport::isOpen() const {
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

std::optional<QString> TcpTransport::setLine(const LineSettings& line) {
    m_line = line;
    return std::nullopt;
}

bool TcpTransport::write(const ByteFrame& bytes) {
    if (!isOpen() || m_gone)
        return false;
    const auto data = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<qsizetype>(bytes.size()));
    return m_socket.write(data) == data.size();
}

ByteFrame TcpTransport::takeBytes() {
    const QByteArray data = m_socket.readAll();
    return ByteFrame(data.begin(), data.end());
}

void TcpTransport::discardInput() {
    m_socket.readAll();
}

int TcpTransport::frameSilenceMs() const {
    return std::max(kMinStreamSilenceMs, Transport::frameSilenceMs());
}

QString TcpTransport::badReplyHint(const ByteFrame& reply) const {
    if (!looksLikeMbap(reply))
        return {};
    return QString("; the peer seems to speak Modbus TCP (MBAP): use --port modbus-tcp://%1:%2")
        .arg(m_host)
        .arg(m_tcpPort);
}
