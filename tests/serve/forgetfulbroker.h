#pragma once

// A minimal MQTT 3.1.1 broker on a loopback port for the publisher's own tests: it accepts one
// client at a time, records every PUBLISH it receives, and acknowledges them only when told to.
// Dropping the client with readings unacknowledged shows what a broker that went away at the
// wrong moment leaves behind.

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

    ForgetfulBroker();
    quint16 port() const { return server.serverPort(); }
    // PUBACK for each QoS 1 PUBLISH from now on (and none while false).
    void setAcknowledging(bool on) { acknowledging = on; }
    // CONNACK for each CONNECT from now on (while false, a CONNECT goes unanswered).
    void setAnsweringConnect(bool on) { answeringConnect = on; }
    // Closes the client's connection without a word, as a broker that died.
    void dropClient();
    int connections() const { return connectionCount; }
    const QList<Publish>& received() const { return publishes; }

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
    int connectionCount = 0;
    QList<Publish> publishes;
};
