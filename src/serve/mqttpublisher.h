#pragma once

#include "serve/mqttcredentials.h"
#include "serve/mqtttarget.h"
#include "serve/servemetrics.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

struct mosquitto;

// Publishes readings to an MQTT broker (QoS 1, retained) from a bounded queue that keeps them
// while the broker is away: a full queue drops its oldest reading and counts it; queued readings
// go out in order once the broker is back. A thread of its own runs libmosquitto's loop and
// connects and reconnects with a growing delay whatever went wrong (a refused login, a failed
// TLS handshake, a broker that never answers), so nothing here ever waits for the broker. A
// status topic (PREFIX/status, retained) carries the service's state, with an offline last will.
class MqttPublisher : public QObject {
    Q_OBJECT
public:
    // TLS (with an mqtts:// target): the broker's certificate is checked against `caFile`, or
    // the system's CAs without one; a client certificate when both files are given.
    struct Tls {
        QString caFile;
        QString certFile;
        QString keyFile;
    };

    struct Options {
        MqttTarget target;
        MqttLogin login;
        Tls tls;
        QString clientId;
        qsizetype queueLimit = 10000;
        int keepAliveS = 10;
        unsigned retryMinS = 1;  // first reconnect delay
        unsigned retryMaxS = 10; // the delay grows up to this
        int window = 20;         // readings handed to the broker and not yet acknowledged
        int answerMs = 10000;    // a broker not connected after this long is told, once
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
    // Messages (full topic, payload) published retained on every connection before anything
    // else, so that a broker that lost them has them again.
    void setAnnouncements(QList<std::pair<QString, QByteArray>> messages);
    // Sends what is queued (while connected, for at most `deadlineMs`), then `finalStatus`, then
    // disconnects, and emits finished(). Readings still queued then are counted as dropped.
    void finish(const QByteArray& finalStatus, int deadlineMs);

    // host:port as the operator gave it.
    QString brokerName() const;
    QString statusTopic() const { return options.target.prefix + u"/status"_qs; }
    const QString& prefix() const { return options.target.prefix; }
    MqttFigures figures() const;

signals:
    // Connected or the figures changed.
    void changed();
    void finished();
    // What the operator should know about the connection: a refused login or a failed TLS
    // handshake with the reason, a broker that has not accepted the connection within
    // answerMs; each once per outage, and the connection once it comes after one of them.
    void told(const QString& text);

private:
    struct Message {
        QByteArray topic;
        QByteArray payload;
    };

    // Called on the Qt thread with what libmosquitto's thread saw.
    void onConnected(int rc);
    void onDisconnected(int rc);
    void onPublished(int mid);
    void onLibraryError(const QString& text);
    void onNoAnswer();

    // The loop's thread: connects, runs libmosquitto's loop, and after any failure waits and
    // connects again, until stopLoop().
    void runLoop();
    // Waits `seconds` or until stopLoop(); false when stopped.
    bool pauseLoop(unsigned seconds);
    void stopLoop();
    void tell(const QString& text);
    void sendAnnouncements();

    void pump();
    void sendStatus();
    void checkFinished();
    void end();

    Options options;
    mosquitto* mosq = nullptr;
    bool connected = false;
    bool looping = false;
    std::thread loopThread;
    std::mutex loopMutex;
    std::condition_variable loopWake;
    bool loopStopping = false;         // guarded by loopMutex
    std::atomic<bool> accepted{false}; // a connection was accepted: the retry delay starts over
    // What was told in the outage under way; emptied by a connection.
    QSet<QString> toldThisOutage;
    QTimer answerWatch;
    QList<std::pair<QByteArray, QByteArray>> announcements;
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
