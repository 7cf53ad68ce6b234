#include "serve/mqttpublisher.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMetaObject>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

Q_LOGGING_CATEGORY(lcServeMqtt, "mk64d.serve.mqtt", QtInfoMsg)

namespace {

void initLibrary() {
    static const int done = mosquitto_lib_init();
    (void)done;
}

constexpr int qosAtLeastOnce = 1;
// Debian's CA certificates, hashed by c_rehash, as OpenSSL looks them up.
constexpr const char* kSystemCaPath = "/etc/ssl/certs";
// How long the loop waits in the network before it looks whether it is to stop.
constexpr int kLoopWaitMs = 1000;
// At the end, the DISCONNECT goes out (so that the broker drops the will) within this long.
constexpr int kDisconnectMs = 2000;
// The CONNACK codes of a refused login (MQTT 3.1.1).
constexpr int kBadLogin = 4, kNotAuthorised = 5;

// A key file with a passphrase is refused rather than asked for on a terminal nobody watches.
int noPassphrase(char*, int, int, void*) {
    return 0;
}

} // namespace

MqttPublisher::MqttPublisher(Options options, QObject* parent)
    : QObject(parent), options(std::move(options)) {
    initLibrary();
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, &MqttPublisher::end);
    answerWatch.setSingleShot(true);
    connect(&answerWatch, &QTimer::timeout, this, &MqttPublisher::onNoAnswer);
}

MqttPublisher::~MqttPublisher() {
    if (!mosq)
        return;
    stopLoop();
    mosquitto_destroy(mosq);
}

QString MqttPublisher::brokerName() const {
    const QString& host = options.target.host;
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' +
           QString::number(options.target.port);
}

bool MqttPublisher::start(const QByteArray& willStatus, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    mosq = mosquitto_new(options.clientId.toUtf8().constData(), true, this);
    if (!mosq)
        return fail(u"cannot make an MQTT client"_qs);

    // libmosquitto calls these on its own thread: hand each event to this object's thread.
    mosquitto_connect_callback_set(mosq, [](mosquitto*, void* obj, int rc) {
        auto* self = static_cast<MqttPublisher*>(obj);
        if (rc == 0)
            self->accepted = true;
        QMetaObject::invokeMethod(
            self, [self, rc] { self->onConnected(rc); }, Qt::QueuedConnection);
    });
    mosquitto_disconnect_callback_set(mosq, [](mosquitto*, void* obj, int rc) {
        auto* self = static_cast<MqttPublisher*>(obj);
        QMetaObject::invokeMethod(
            self, [self, rc] { self->onDisconnected(rc); }, Qt::QueuedConnection);
    });
    mosquitto_publish_callback_set(mosq, [](mosquitto*, void* obj, int mid) {
        auto* self = static_cast<MqttPublisher*>(obj);
        QMetaObject::invokeMethod(
            self, [self, mid] { self->onPublished(mid); }, Qt::QueuedConnection);
    });

    const QByteArray topic = statusTopic().toUtf8();
    int rc = mosquitto_will_set(mosq, topic.constData(), int(willStatus.size()),
                                willStatus.constData(), qosAtLeastOnce, true);
    if (rc != MOSQ_ERR_SUCCESS)
        return fail(
            u"MQTT last will refused: %1"_qs.arg(QString::fromUtf8(mosquitto_strerror(rc))));
    // libmosquitto tells why a TLS handshake failed in its log alone.
    mosquitto_log_callback_set(mosq, [](mosquitto*, void* obj, int level, const char* text) {
        if (level != MOSQ_LOG_ERR || !text)
            return;
        auto* self = static_cast<MqttPublisher*>(obj);
        const QString message = QString::fromUtf8(text);
        QMetaObject::invokeMethod(
            self, [self, message] { self->onLibraryError(message); }, Qt::QueuedConnection);
    });
    // The window below bounds what is in flight; libmosquitto itself needs no bound.
    mosquitto_max_inflight_messages_set(mosq, 0);
    // Calls from this thread hand their packets to the loop's thread.
    mosquitto_threaded_set(mosq, true);

    const auto& login = options.login;
    if (!login.user.isEmpty()) {
        const QByteArray user = login.user.toUtf8();
        rc = mosquitto_username_pw_set(mosq, user.constData(),
                                       login.password ? login.password->constData() : nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(
                u"MQTT login refused: %1"_qs.arg(QString::fromUtf8(mosquitto_strerror(rc))));
    }
    if (options.target.tls) {
        const auto& tls = options.tls;
        const QByteArray ca = tls.caFile.toLocal8Bit();
        const QByteArray cert = tls.certFile.toLocal8Bit();
        const QByteArray key = tls.keyFile.toLocal8Bit();
        rc = mosquitto_tls_set(mosq, ca.isEmpty() ? nullptr : ca.constData(),
                               ca.isEmpty() ? kSystemCaPath : nullptr,
                               cert.isEmpty() ? nullptr : cert.constData(),
                               key.isEmpty() ? nullptr : key.constData(), noPassphrase);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(
                u"MQTT TLS settings refused: %1"_qs.arg(QString::fromUtf8(mosquitto_strerror(rc))));
    }

    // The loop's thread makes the first connection too: a broker that cannot be reached, or a
    // host name that takes long to look up, never holds up this thread.
    looping = true;
    loopThread = std::thread([this] { runLoop(); });
    answerWatch.start(options.answerMs);
    return true;
}

void MqttPublisher::runLoop() {
    const QByteArray host = options.target.host.toUtf8();
    // The asynchronous calls connect without blocking (a TLS handshake goes on in the loop), so
    // that the loop looks at its stop often, whatever the broker does.
    mosquitto_connect_async(mosq, host.constData(), options.target.port, options.keepAliveS);
    unsigned delayS = options.retryMinS;
    QDeadlineTimer stopBy(QDeadlineTimer::Forever);
    for (;;) {
        bool stopping = false;
        {
            std::lock_guard lock(loopMutex);
            stopping = loopStopping;
        }
        if (stopping) {
            if (stopBy.isForever())
                stopBy.setRemainingTime(kDisconnectMs);
            if (mosquitto_socket(mosq) < 0 || stopBy.hasExpired())
                return;
        } else if (mosquitto_socket(mosq) < 0) {
            // Not connected, or a failure closed the connection: wait, then connect again.
            if (!pauseLoop(delayS))
                continue;
            delayS = std::min(delayS * 2, options.retryMaxS);
            mosquitto_reconnect_async(mosq);
            continue;
        }
        // libmosquitto reads errno after some failures: one left from before must not count.
        errno = 0;
        const int rc = mosquitto_loop(mosq, stopping ? 100 : kLoopWaitMs, 1);
        if (accepted.exchange(false))
            delayS = options.retryMinS;
        if (rc != MOSQ_ERR_SUCCESS && !stopping && mosquitto_socket(mosq) >= 0)
            pauseLoop(1); // a failure that left the connection open: no busy loop
    }
}

bool MqttPublisher::pauseLoop(unsigned seconds) {
    std::unique_lock lock(loopMutex);
    return !loopWake.wait_for(lock, std::chrono::seconds(seconds), [this] { return loopStopping; });
}

void MqttPublisher::stopLoop() {
    if (!looping)
        return;
    {
        std::lock_guard lock(loopMutex);
        loopStopping = true;
    }
    loopWake.notify_all();
    // A normal disconnect: the broker drops the will. It also wakes the loop.
    mosquitto_disconnect(mosq);
    loopThread.join();
    looping = false;
}

void MqttPublisher::publish(const QString& topic, const QByteArray& payload) {
    if (finishing)
        return;
    if (options.queueLimit > 0 && qsizetype(pending.size()) >= options.queueLimit) {
        pending.pop_front();
        ++dropped;
    }
    pending.push_back({topic.toUtf8(), payload});
    pump();
    emit changed();
}

void MqttPublisher::setStatus(const QByteArray& newStatus) {
    status = newStatus;
    statusDirty = true;
    sendStatus();
}

void MqttPublisher::finish(const QByteArray& finalStatus, int deadlineMs) {
    if (finishing)
        return;
    finishing = true;
    status = finalStatus;
    if (!connected || !looping) {
        end();
        return;
    }
    deadline.start(deadlineMs);
    checkFinished();
}

MqttFigures MqttPublisher::figures() const {
    MqttFigures f;
    f.enabled = true;
    f.connected = connected;
    f.queued = qint64(pending.size()) + inflight.size();
    f.published = published;
    f.dropped = dropped;
    return f;
}

void MqttPublisher::onConnected(int rc) {
    if (ended)
        return;
    if (rc != 0) {
        QString text = u"the MQTT broker %1 refused the connection: %2"_qs.arg(
            brokerName(), QString::fromUtf8(mosquitto_connack_string(rc)));
        if ((rc == kBadLogin || rc == kNotAuthorised) && options.login.user.isEmpty())
            text += u" (a broker that wants a login takes mqtt://USER@HOST/PREFIX with "
                    "--mqtt-password-file FILE)"_qs;
        else if (rc == kBadLogin || rc == kNotAuthorised)
            text += u" (user %1)"_qs.arg(options.login.user);
        tell(text);
        return;
    }
    qCInfo(lcServeMqtt) << "connected to" << options.target.host << options.target.port;
    connected = true;
    answerWatch.stop();
    if (!toldThisOutage.isEmpty())
        emit told(u"connected to the MQTT broker %1"_qs.arg(brokerName()));
    toldThisOutage.clear();
    sendAnnouncements();
    // libmosquitto sends again, by itself, every reading it was given and holds no acknowledgement
    // for; it does so after this callback, so a reading handed over now could overtake them.
    resending = !inflight.isEmpty();
    // The broker may have published the last will meanwhile: the status goes out again.
    statusDirty = !status.isEmpty();
    sendStatus();
    pump();
    emit changed();
}

void MqttPublisher::onDisconnected(int rc) {
    if (!connected)
        return;
    connected = false;
    if (rc != 0 && !ended) {
        qCWarning(lcServeMqtt) << "lost the broker; readings are kept, up to" << options.queueLimit;
        answerWatch.start(options.answerMs);
    }
    emit changed();
}

void MqttPublisher::onLibraryError(const QString& text) {
    if (ended)
        return;
    tell(options.target.tls ? u"TLS with the MQTT broker %1 failed: %2"_qs.arg(brokerName(), text)
                            : u"MQTT broker %1: %2"_qs.arg(brokerName(), text));
}

void MqttPublisher::onNoAnswer() {
    // A broker that answered with a reason has been told already.
    if (connected || ended || !toldThisOutage.isEmpty())
        return;
    tell(u"the MQTT broker %1 has not accepted the connection within %2 s (not reached, or no "
         "answer to CONNECT); readings are kept, up to %3, and it is tried again"_qs.arg(
             brokerName(), QString::number(options.answerMs / 1000.0),
             QString::number(options.queueLimit)));
}

void MqttPublisher::tell(const QString& text) {
    if (toldThisOutage.contains(text))
        return;
    toldThisOutage.insert(text);
    emit told(text);
}

void MqttPublisher::setAnnouncements(QList<std::pair<QString, QByteArray>> messages) {
    announcements.clear();
    for (auto& [topic, payload] : messages)
        announcements.append({topic.toUtf8(), std::move(payload)});
    sendAnnouncements();
}

void MqttPublisher::sendAnnouncements() {
    if (!connected || finishing)
        return;
    for (const auto& [topic, payload] : announcements)
        mosquitto_publish(mosq, nullptr, topic.constData(), int(payload.size()),
                          payload.constData(), qosAtLeastOnce, true);
}

void MqttPublisher::onPublished(int mid) {
    if (mid == finalStatusMid) {
        end();
        return;
    }
    if (inflight.remove(mid)) {
        ++published;
        if (inflight.isEmpty())
            resending = false;
        pump();
        emit changed();
    }
}

void MqttPublisher::pump() {
    while (connected && !resending && !ended && !pending.empty() &&
           inflight.size() < options.window) {
        const auto& message = pending.front();
        int mid = 0;
        const int rc =
            mosquitto_publish(mosq, &mid, message.topic.constData(), int(message.payload.size()),
                              message.payload.constData(), qosAtLeastOnce, true);
        // Not connected: libmosquitto has queued it all the same and sends it once it is back, so
        // it is in flight like the others (sent again from here, it would arrive twice).
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN)
            break; // refused: the reading stays
        inflight.insert(mid);
        pending.pop_front();
    }
    checkFinished();
}

void MqttPublisher::sendStatus() {
    if (!connected || !statusDirty || finishing)
        return;
    const QByteArray topic = statusTopic().toUtf8();
    if (mosquitto_publish(mosq, nullptr, topic.constData(), int(status.size()), status.constData(),
                          qosAtLeastOnce, true) == MOSQ_ERR_SUCCESS)
        statusDirty = false;
}

void MqttPublisher::checkFinished() {
    if (!finishing || ended || finalStatusMid >= 0 || !pending.empty() || !inflight.isEmpty())
        return;
    const QByteArray topic = statusTopic().toUtf8();
    int mid = 0;
    if (connected &&
        mosquitto_publish(mosq, &mid, topic.constData(), int(status.size()), status.constData(),
                          qosAtLeastOnce, true) == MOSQ_ERR_SUCCESS)
        finalStatusMid = mid;
    else
        end();
}

void MqttPublisher::end() {
    if (ended)
        return;
    ended = true;
    deadline.stop();
    // The time ran out with readings unacknowledged: the final status still goes out, ahead of
    // the DISCONNECT, which makes the broker drop the last will that would have said it.
    if (finishing && connected && finalStatusMid < 0) {
        const QByteArray topic = statusTopic().toUtf8();
        mosquitto_publish(mosq, nullptr, topic.constData(), int(status.size()), status.constData(),
                          qosAtLeastOnce, true);
    }
    dropped += qint64(pending.size()) + inflight.size();
    pending.clear();
    inflight.clear();
    answerWatch.stop();
    stopLoop();
    connected = false;
    emit changed();
    emit finished();
}
