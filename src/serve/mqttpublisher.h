#pragma once

#include "serve/mqttcredentials.h"
#include "serve/mqtttarget.h"
#include "serve/mqtttls.h"
#include "serve/servemetrics.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct mosquitto;
class QSocketNotifier;
class Timer;
class TimerFactory;

// Publishes readings to an MQTT broker (QoS 1, retained) from a bounded queue that keeps them
// while the broker is away: a full queue drops its oldest reading and counts it; queued readings
// go out in order once the broker is back. libmosquitto's loop runs on this thread, driven by
// the event loop: its socket is watched with socket notifiers, and its keep-alive, the
// reconnect delay (growing whatever went wrong: a refused login, a failed TLS handshake, a
// broker that never answers) and every other wait run on the platform's timers, so nothing here
// ever waits for the broker. MQTT 5 where the broker speaks it (a refused publish is told and
// counted; the session outlives a short outage), MQTT 3.1.1 otherwise. A status topic
// (PREFIX/status, retained) carries the service's state, with an offline last will.
class MqttPublisher : public QObject {
    Q_OBJECT
public:
    using Tls = MqttTls;

    struct Options {
        MqttTarget target;
        MqttLogin login;
        Tls tls;
        QString clientId;
        qsizetype queueLimit = 10000;
        int keepAliveS = 10;     // also how long a CONNECT may wait for its answer
        unsigned retryMinS = 1;  // first reconnect delay
        unsigned retryMaxS = 10; // the delay grows up to this
        int window = 20;         // readings handed to the broker and not yet acknowledged
        int answerMs = 10000;    // a broker not connected after this long is told, once
        // MQTT 5: the broker keeps the session this long after the connection is lost.
        unsigned sessionExpiryS = 600;
        // Each station's availability is kept on its own topic (for Home Assistant's discovery).
        bool stationAvailability = false;
        // Topics subscribed to on every connection (QoS 0, so that the broker keeps nothing for
        // them while the service is away; under MQTT 5 without retained messages); their
        // messages are received(). None: nothing is subscribed.
        QList<QString> subscriptions;
    };

    MqttPublisher(Options options, TimerFactory& timers, QObject* parent = nullptr);
    ~MqttPublisher() override;

    // Checks the TLS files and starts connecting with `willStatus` as the last will on the status
    // topic. False with the reason when a file is unfit or libmosquitto refuses the settings.
    bool start(const QByteArray& willStatus, QString* error);
    // A reading to PREFIX-relative `topic`'s full name (queued; sent when the broker takes it).
    void publish(const QString& topic, const QByteArray& payload);
    // The service's state on the status topic, now when connected, else once connected.
    void setStatus(const QByteArray& status);
    // A retained message kept up to date like the status: sent when it changes and on every
    // connection.
    void setRetained(const QString& topic, const QByteArray& payload);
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
    bool keepsStationAvailability() const { return options.stationAvailability; }
    MqttFigures figures() const;
    // The protocol of the connection: 5, or 4 (MQTT 3.1.1) after a broker refused 5.
    int protocolLevel() const { return mqtt5 ? 5 : 4; }

signals:
    // Connected or the figures changed.
    void changed();
    void finished();
    // What the operator should know about the connection: a refused login or a failed TLS
    // handshake with the reason, a broker that has not accepted the connection within
    // answerMs, each once per outage, and the connection once it comes after one of them; a
    // publish the broker refused, once per topic; another client that took the session over;
    // a subscription the broker refused, once per topic.
    void told(const QString& text);
    // A message on one of the subscribed topics; `retained`: the broker kept it from before.
    void received(const QString& topic, const QByteArray& payload, bool retained);

private:
    struct Message {
        QByteArray topic;
        QByteArray payload;
        qint64 sequence = 0; // order of arrival, kept when requeued
    };
    // What libmosquitto reported from inside one of its calls, handled once the call is done.
    struct Event {
        enum Kind { Connected, Disconnected, Published, Subscribed, Message } kind;
        int code = 0;          // CONNACK or DISCONNECT reason, the PUBACK's or the SUBACK's
        int value = 0;         // message id, or the CONNACK's flags
        QString reason;        // the broker's reason string, when it sent one
        QByteArray topic = {}; // of a message
        QByteArray payload = {};
        bool retained = false;
    };
    struct Sent {
        QByteArray topic;
        std::optional<Message> reading; // a reading, counted once acknowledged
        bool finalStatus = false;
    };

    bool makeClient(const QByteArray& willStatus, QString* error);
    void attempt();
    void connectNow();
    void scheduleRetry();
    // Runs `call` on the library, then handles what it reported and watches its socket anew.
    template <class Call> void drive(Call call);
    void handleEvents();
    void watchSocket();
    void onReadable();
    void onWritable();
    void checkSocketError();
    void onConnected(int code, int flags);
    void onLost(int code);
    void onPublished(int mid, int code, const QString& reason);
    void onSubscribed(int mid, int code);
    void subscribe();
    void onNoAnswer();
    void onConnectTimeout();
    void fallBackToMqtt311();
    // Tells `text` unless it, or another of the same `key`, was told in this outage.
    void tell(const QString& text, const QString& key = {});
    QString tlsFailure() const;

    int send(const QByteArray& topic, const QByteArray& payload, Sent sent);
    void sendAnnouncements();
    void pump();
    void sendStatus();
    void checkFinished();
    void end();
    void disconnectNow();
    void done();

    friend struct MqttCallbacks; // libmosquitto's callbacks, which queue its events here

    Options options;
    TimerFactory& timers;
    mosquitto* mosq = nullptr;
    QByteArray will;
    bool mqtt5 = true;
    bool connectInitialised = false; // host, port and keep-alive given to the library
    bool lookingUp = false;          // the broker's host name is being looked up
    bool attempting = false;         // a connection is being made or is up
    bool connected = false;
    unsigned delayS = 1;
    int quietCloses = 0;    // connections closed without a reason in a row
    bool takenOver = false; // another client with this id took the session: the delay stays long
    int socketFd = -1;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    std::unique_ptr<Timer> retryTimer;
    std::unique_ptr<Timer> answerTimer;
    std::unique_ptr<Timer> connectTimer;
    std::unique_ptr<Timer> keepAliveTimer;
    std::unique_ptr<Timer> deadline;
    std::unique_ptr<Timer> disconnectTimer;
    std::deque<Event> events;
    bool handling = false;
    QStringList libraryErrors; // error lines libmosquitto logged in the current call
    QString verifyFailure;     // OpenSSL's verdict on the broker's certificate in this attempt
    bool hostNameFailed = false;

    // What was told in the outage under way; emptied by a connection.
    QSet<QString> toldThisOutage;
    QSet<QByteArray> refusedTopics;     // topics whose refusal was told
    std::map<int, QString> subscribing; // by message id: subscriptions not yet acknowledged
    QSet<QString> refusedSubscriptions; // told once each
    QList<std::pair<QByteArray, QByteArray>> announcements;
    std::map<QByteArray, QByteArray> retained; // status and the other kept-up-to-date topics
    QSet<QByteArray> retainedDirty;
    std::deque<Message> pending;
    qint64 nextSequence = 0;
    std::map<int, Sent> inflight; // by message id: everything handed over and not acknowledged
    int readingsInFlight = 0;
    // Reconnected with readings unacknowledged: libmosquitto resends those itself, and nothing
    // newer is handed over before they are acknowledged.
    bool resending = false;
    qint64 published = 0;
    qint64 dropped = 0;
    qint64 refused = 0;
    // Finishing: the final status goes out once the queue is empty.
    bool finishing = false;
    bool ended = false;
    bool finalStatusSent = false;
    bool finishedSent = false;
    QByteArray finalStatus;
};
