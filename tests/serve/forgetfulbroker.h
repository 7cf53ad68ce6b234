#pragma once

// A minimal MQTT 5 and 3.1.1 broker on a loopback port for the publisher's own tests: it accepts
// one client at a time, records every CONNECT and PUBLISH it receives, and acknowledges publishes
// only when told to. Dropping the client with readings unacknowledged shows what a broker that
// went away at the wrong moment leaves behind; refusing MQTT 5 makes it a 3.1.1 broker.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class ForgetfulBroker : public QObject {
    Q_OBJECT
public:
    struct Publish {
        int connection = 0; // 1 for the first client connection, 2 for the next...
        QByteArray topic;
        QByteArray payload;
        bool dup = false;
    };

    struct Connect {
        int level = 0; // 4: MQTT 3.1.1, 5: MQTT 5
        bool cleanStart = false;
        int keepAliveS = 0;
        qint64 sessionExpiryS = -1; // -1: not sent
        QByteArray clientId;
    };

    ForgetfulBroker();
    quint16 port() const { return server.serverPort(); }
    // PUBACK for each QoS 1 PUBLISH from now on (and none while false).
    void setAcknowledging(bool on) { acknowledging = on; }
    // CONNACK for each CONNECT from now on (while false, a CONNECT goes unanswered).
    void setAnsweringConnect(bool on) { answeringConnect = on; }
    // Closes the client's connection without a word, as a broker that died.
    void dropClient();
    // Answers an MQTT 5 CONNECT as a 3.1.1 broker does: "unacceptable protocol version".
    void setRefusingMqtt5(bool on) { refusingMqtt5 = on; }
    int connections() const { return connectionCount; }
    const QList<Publish>& received() const { return publishes; }
    const QList<Connect>& connects() const { return connectPackets; }

private:
    void onConnection();
    void onData();
    // Handles one whole packet: `type` is the fixed header's first byte.
    void handle(quint8 type, const QByteArray& body);

    QTcpServer server;
    QPointer<QTcpSocket> client;
    QByteArray buffer;
    bool acknowledging = false;
    bool answeringConnect = true;
    bool refusingMqtt5 = false;
    int level = 4; // of the client connected now
    QList<Connect> connectPackets;
    int connectionCount = 0;
    QList<Publish> publishes;
};
