/*
 * Stands in for a Modbus TCP gateway whose serial line is simulated by a single timer.
 * onReadable() cuts each connection's stream into whole requests and puts them in one queue shared
 * by all connections. nextOnLine() starts the timer for the request at the front, and answer()
 * takes it off, replies and calls nextOnLine() again.
 */
#include "support/gatewaypeer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

GatewayPeer::GatewayPeer(QSet<int> units, int answerMs, int timeoutMs, QObject* parent)
    : QObject(parent), m_units(std::move(units)), m_answerMs(answerMs), m_timeoutMs(timeoutMs),
      m_line(new QTimer(this)) {
    m_line->setSingleShot(true);
    m_line->setTimerType(Qt::PreciseTimer);
    connect(m_line, &QTimer::timeout, this, &GatewayPeer::answer);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setProperty("stream", QByteArray());
            // The idle timer is made only if closeIdleAfter() was called before the connection
            // came in. onReadable() finds it by its object name and restarts it.
            if (m_idleMs > 0) {
                auto* idle = new QTimer(socket);
                idle->setObjectName("idle");
                idle->setSingleShot(true);
                connect(idle, &QTimer::timeout, socket, [this, socket] {
                    ++m_idleCloses;
                    socket->disconnectFromHost();
                });
                idle->start(m_idleMs);
            }
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

quint16 GatewayPeer::listen() {
    return m_server.listen(QHostAddress::LocalHost, 0) ? m_server.serverPort() : 0;
}

void GatewayPeer::onReadable(QTcpSocket* socket) {
    if (auto* idle = socket->findChild<QTimer*>("idle"))
        idle->start(m_idleMs);
    // A request may arrive in pieces, so the unfinished rest is kept in the socket's property
    // between calls.
    QByteArray stream = socket->property("stream").toByteArray() + socket->readAll();
    // MBAP: transaction (2), protocol (2), length (2) counting the unit id and the PDU.
    while (stream.size() >= 7) {
        // The length counts what follows the first 6 bytes: a 12-byte read request carries 6. The
        // smallest allowed, 2, is a unit id and a function code.
        const int length = (quint8(stream[4]) << 8) | quint8(stream[5]);
        if (length < 2 || length > 254) {
            socket->abort();
            return;
        }
        if (stream.size() < 6 + length)
            break;
        // The pointer does not keep the socket alive, so answer() looks for it among the server's
        // children before using it.
        m_queue.push_back({socket, stream.left(6 + length)});
        stream.remove(0, 6 + length);
    }
    socket->setProperty("stream", stream);
    nextOnLine();
}

void GatewayPeer::nextOnLine() {
    if (m_busy || m_queue.empty())
        return;
    m_busy = true;
    const int unit = quint8(m_queue.front().adu[6]);
    m_line->start(m_units.contains(unit) ? m_answerMs : m_timeoutMs);
}

void GatewayPeer::answer() {
    // Must be cleared before nextOnLine() runs below, which otherwise returns at once and leaves
    // the queue standing.
    m_busy = false;
    const Pending request = m_queue.front();
    m_queue.pop_front();
    const QByteArray& adu = request.adu;
    const int unit = quint8(adu[6]);
    const quint8 function = quint8(adu[7]);
    QByteArray pdu;
    if (!m_units.contains(unit)) {
        pdu = QByteArray(1, char(function | 0x80)) + char(0x0B);
    } else if (function == 0x03 && adu.size() == 12) {
        const int count = (quint8(adu[10]) << 8) | quint8(adu[11]);
        // For 2 registers the PDU is 03 04 and four zero bytes, so the length field below is 7
        // with the unit id.
        pdu = QByteArray(1, char(function)) + char(2 * count) + QByteArray(2 * count, '\0');
    } else {
        pdu = QByteArray(1, char(function | 0x80)) + char(0x01);
    }
    QByteArray reply = adu.left(4);
    reply += char((pdu.size() + 1) >> 8);
    reply += char((pdu.size() + 1) & 0xFF);
    reply += char(unit);
    reply += pdu;
    // The connection may have gone while the request waited its turn.
    if (m_server.findChildren<QTcpSocket*>().contains(request.socket) &&
        request.socket->state() == QAbstractSocket::ConnectedState)
        request.socket->write(reply);
    nextOnLine();
}
