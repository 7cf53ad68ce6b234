#include "master/tcptransport.h"

#include "modbus/mbapcodec.h"

#include <QAbstractSocket>

#include <algorithm>
#include <functional>

namespace {
constexpr int kMinStreamSilenceMs = 10;
}

TcpTransport::TcpTransport(QString host, quint16 port, LineSettings line, QObject* parent)
    : Transport(parent), m_host(std::move(host)), m_tcpPort(port), m_line(line) {
    connect(&m_socket, &QTcpSocket::readyRead, this, &Transport::bytesArrived);
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        if (!m_opening)
            return;
        m_opening = false;
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        tell([this] {
            if (isOpen())
                emit opened();
        });
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &TcpTransport::onError);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_closing || m_gone || m_opening)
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

void TcpTransport::open() {
    close();
    m_gone = false;
    m_opening = true;
    // A new connection carries nothing from an earlier one: abort() dropped its buffers.
    m_socket.connectToHost(m_host, m_tcpPort);
}

void TcpTransport::onError() {
    if (!m_opening)
        return; // an open connection that breaks ends in disconnected()
    m_opening = false;
    const QString why = name() + ": " + m_socket.errorString();
    m_closing = true;
    m_socket.abort();
    m_closing = false;
    tell([this, why] { emit openFailed(why); });
}

void TcpTransport::tell(std::function<void()> outcome) {
    // From the event loop, never from within open(), and not once the open was given up.
    const unsigned attempt = m_openCount;
    QMetaObject::invokeMethod(
        this,
        [this, attempt, outcome = std::move(outcome)] {
            if (attempt == m_openCount)
                outcome();
        },
        Qt::QueuedConnection);
}

void TcpTransport::close() {
    ++m_openCount;
    m_opening = false;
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
    if (m_socket.write(data) != data.size())
        return false;
    m_socket.flush(); // one segment now, not at the next pass of the event loop
    return true;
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
