#pragma once

#include "serve/mqtttarget.h"
#include "serve/servemetrics.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <deque>

struct mosquitto;

// Publishes readings to an MQTT broker (QoS 1, retained) from a bounded queue that keeps them
// while the broker is away: a full queue drops its oldest reading and counts it; queued readings
// go out in order once the broker is back. libmosquitto's own thread connects and reconnects with
// a growing delay, so nothing here ever waits for the broker. A status topic (PREFIX/status,
// retained) carries the service's state, with an offline last will.
class MqttPublisher : public QObject {
    Q_OBJECT
public:
    struct Options {
        MqttTarget target;
        QString clientId;
        qsizetype queueLimit = 10000;
        int keepAliveS = 10;
        unsigned retryMinS = 1;  // first reconnect delay
        unsigned retryMaxS = 10; // the delay grows up to this
        int window = 20;         // readings handed to the broker and not yet acknowledged
    };

    explicit MqttPublisher(Options options, QObject* parent = nullptr);
    ~MqttPublisher() override;

    // Starts connecting in the background with `willStatus` as the last will on the status
    // topic. False with the reason when libmosquitto refuses the settings.
    bool start(const QByteArray& willStatus, QString* error);
    // A reading to PREFIX-relative `topic`'s full name (queued; sent when the broker takes it).
    void publish(const QString& topic, const QByteArray& payload);
    // The service's state on the status topic, now when connected, else once connected.
    void setStatus(const QByteArray& status);
    // Sends what is queued (while connected, for at most `deadlineMs`), then `finalStatus`, then
    // disconnects, and emits finished(). Readings still queued then are counted as dropped.
    void finish(const QByteArray& finalStatus, int deadlineMs);

    QString statusTopic() const { return options.target.prefix + u"/status"_qs; }
    const QString& prefix() const { return options.target.prefix; }
    MqttFigures figures() const;

signals:
    // Connected or the figures changed.
    void changed();
    void finished();

private:
    struct Message {
        QByteArray topic;
        QByteArray payload;
    };

    // Called on the Qt thread with what libmosquitto's thread saw.
    void onConnected(int rc);
    void onDisconnected(int rc);
    void onPublished(int mid);

    void pump();
    void sendStatus();
    void checkFinished();
    void end();

    Options options;
    mosquitto* mosq = nullptr;
    bool connected = false;
    bool looping = false;
    std::deque<Message> pending;
    QSet<int> inflight; // message ids of readings not yet acknowledged
    // Reconnected with readings unacknowledged: libmosquitto resends those itself, and nothing
    // newer is handed over before they are acknowledged.
    bool resending = false;
    qint64 published = 0;
    qint64 dropped = 0;
    QByteArray status;
    bool statusDirty = false;
    // Finishing: the final status goes out once the queue is empty.
    bool finishing = false;
    bool ended = false;
    int finalStatusMid = -1;
    QTimer deadline;
};
