#include "serve/mqttpublisher.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <mosquitto.h>

#include <utility>

Q_LOGGING_CATEGORY(lcServeMqtt, "mk64d.serve.mqtt", QtInfoMsg)

namespace {

void initLibrary() {
    static const int done = mosquitto_lib_init();
    (void)done;
}

constexpr int qosAtLeastOnce = 1;

} // namespace

MqttPublisher::MqttPublisher(Options options, QObject* parent)
    : QObject(parent), options(std::move(options)) {
    initLibrary();
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, &MqttPublisher::end);
}

MqttPublisher::~MqttPublisher() {
    if (!mosq)
        return;
    if (looping) {
        mosquitto_disconnect(mosq);
        mosquitto_loop_stop(mosq, false);
    }
    mosquitto_destroy(mosq);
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
    mosquitto_reconnect_delay_set(mosq, options.retryMinS, options.retryMaxS, true);
    // The window below bounds what is in flight; libmosquitto itself needs no bound.
    mosquitto_max_inflight_messages_set(mosq, 0);

    // The loop runs first: a connect_async made then hands the connecting, and every reconnect,
    // to the loop's thread (made before it, a refused first connect is never retried).
    rc = mosquitto_loop_start(mosq);
    if (rc != MOSQ_ERR_SUCCESS)
        return fail(u"MQTT loop: %1"_qs.arg(QString::fromUtf8(mosquitto_strerror(rc))));
    looping = true;
    rc = mosquitto_connect_async(mosq, options.target.host.toUtf8().constData(),
                                 options.target.port, options.keepAliveS);
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO && rc != MOSQ_ERR_EAI)
        return fail(u"MQTT connect to %1:%2 refused: %3"_qs.arg(
            options.target.host, QString::number(options.target.port),
            QString::fromUtf8(mosquitto_strerror(rc))));
    if (rc != MOSQ_ERR_SUCCESS)
        qCWarning(lcServeMqtt) << "broker" << options.target.host << options.target.port
                               << "not reached yet; retrying";
    return true;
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
        qCWarning(lcServeMqtt) << "broker refused the connection:" << mosquitto_connack_string(rc);
        return;
    }
    qCInfo(lcServeMqtt) << "connected to" << options.target.host << options.target.port;
    connected = true;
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
    if (rc != 0 && !ended)
        qCWarning(lcServeMqtt) << "lost the broker; readings are kept, up to" << options.queueLimit;
    emit changed();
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
    dropped += qint64(pending.size()) + inflight.size();
    pending.clear();
    inflight.clear();
    if (looping) {
        // A normal disconnect: the broker drops the will.
        mosquitto_disconnect(mosq);
        mosquitto_loop_stop(mosq, false);
        looping = false;
    }
    connected = false;
    emit changed();
    emit finished();
}
