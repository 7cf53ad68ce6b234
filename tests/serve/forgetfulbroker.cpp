/*
 * Plays the broker's side of MQTT on a loopback socket. A new connection replaces the one before
 * it; its bytes gather in `buffer` until onData can cut out a whole packet and pass it to handle,
 * which records CONNECT and PUBLISH and answers as the switches say. The level in the latest
 * CONNECT decides how later PUBLISH packets are parsed, so a client has to send its CONNECT first.
 */
#include "forgetfulbroker.h"

#include <QHostAddress>

namespace {

constexpr quint8 kConnect = 1, kPublish = 3, kPingReq = 12;

// High byte first: 0x01 0x2c gives 300. Both bytes must lie inside `data`; the casts keep a byte
// of 0x80 or more from being sign-extended.
quint16 be16(const QByteArray& data, qsizetype at) {
    return quint16((quint8(data[at]) << 8) | quint8(data[at + 1]));
}

// A variable byte integer at `at` (moved past it), as MQTT writes lengths.
qsizetype varint(const QByteArray& data, qsizetype& at) {
    qsizetype value = 0;
    // Low group first: 0x80 0x01 gives 0 + (1 << 7) = 128. It ends after four groups or where the
    // data ends.
    for (int shift = 0; at < data.size() && shift < 28; shift += 7) {
        const quint8 byte = quint8(data[at++]);
        value |= qsizetype(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            break;
    }
    return value;
}

ForgetfulBroker::Connect parseConnect(const QByteArray& body) {
    ForgetfulBroker::Connect c;
    qsizetype at = 2 + be16(body, 0); // the protocol name
    c.level = quint8(body[at++]);
    const quint8 flags = quint8(body[at++]);
    c.cleanStart = flags & 0x02;
    c.keepAliveS = be16(body, at);
    at += 2;
    if (c.level == 5) {
        const qsizetype length = varint(body, at);
        const qsizetype end = at + length;
        while (at < end) {
            const quint8 id = quint8(body[at++]);
            if (id == 0x11) { // session expiry interval, four bytes
                // Widened before the shift, so that 0xffffffff stays positive and apart from the
                // -1 that means "not sent".
                c.sessionExpiryS = (qint64(be16(body, at)) << 16) | be16(body, at + 2);
                at += 4;
            } else {
                // A property's width depends on its id, so an unknown one cannot be stepped over.
                // The client id is still found, as it starts at `end`.
                at = end; // the others are not looked at
            }
        }
        at = end;
    }
    c.clientId = body.mid(at + 2, be16(body, at));
    return c;
}

} // namespace

ForgetfulBroker::ForgetfulBroker() {
    connect(&server, &QTcpServer::newConnection, this, &ForgetfulBroker::onConnection);
    server.listen(QHostAddress::LocalHost, 0);
}

void ForgetfulBroker::dropClient() {
    if (client)
        client->abort();
    // Half a packet from the old client must not run into the next client's bytes.
    buffer.clear();
}

void ForgetfulBroker::onConnection() {
    while (QTcpSocket* next = server.nextPendingConnection()) {
        dropClient();
        client = next;
        ++connectionCount;
        connect(next, &QTcpSocket::readyRead, this, &ForgetfulBroker::onData);
        connect(next, &QTcpSocket::disconnected, next, &QObject::deleteLater);
    }
}

void ForgetfulBroker::onData() {
    if (!client)
        return;
    buffer += client->readAll();
    for (;;) {
        // Fixed header: type and flags, then the remaining length in up to four 7-bit groups.
        qsizetype at = 1;
        qsizetype length = 0;
        int shift = 0;
        bool whole = false;
        while (at < buffer.size() && at <= 4) {
            const quint8 byte = quint8(buffer[at++]);
            length |= qsizetype(byte & 0x7f) << shift;
            shift += 7;
            if (!(byte & 0x80)) {
                whole = true;
                break;
            }
        }
        // An incomplete packet stays in `buffer` for the next readyRead; the loop is there because
        // one read can bring several packets.
        if (!whole || buffer.size() < at + length)
            return;
        const quint8 type = quint8(buffer[0]);
        const QByteArray body = buffer.mid(at, length);
        buffer.remove(0, at + length);
        handle(type, body);
    }
}

void ForgetfulBroker::handle(quint8 type, const QByteArray& body) {
    switch (type >> 4) {
    case kConnect: {
        const Connect c = parseConnect(body);
        connectPackets << c;
        level = c.level;
        // Tested before answeringConnect, so the refusal goes out even while other CONNECTs get no
        // answer.
        if (level == 5 && refusingMqtt5) {
            client->write(QByteArray::fromHex("20020001")); // 3.1.1: unacceptable protocol
            client->disconnectFromHost();
        } else if (answeringConnect) {
            // CONNACK, accepted (MQTT 5 adds an empty property list)
            client->write(QByteArray::fromHex(level == 5 ? "2003000000" : "20020000"));
        }
        break;
    }
    case kPingReq:
        client->write(QByteArray::fromHex("d000"));
        break;
    case kPublish: {
        const int qos = (type >> 1) & 3;
        const quint16 topicLength = be16(body, 0);
        Publish p;
        p.connection = connectionCount;
        p.topic = body.mid(2, topicLength);
        p.dup = type & 0x08;
        qsizetype at = 2 + topicLength;
        quint16 mid = 0;
        // A packet id is present only above QoS 0. For type 0x32, qos is (0x32 >> 1) & 3 = 1.
        if (qos > 0) {
            mid = be16(body, at);
            at += 2;
        }
        if (level == 5) {
            const qsizetype properties = varint(body, at);
            at += properties;
        }
        p.payload = body.mid(at);
        publishes << p;
        if (qos == 1 && acknowledging) {
            QByteArray ack = QByteArray::fromHex("4002");
            ack.append(char(mid >> 8)).append(char(mid & 0xff));
            client->write(ack);
        }
        break;
    }
    default:
        break; // DISCONNECT and the rest: nothing to answer
    }
}
