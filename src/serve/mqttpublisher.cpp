#include "serve/mqttpublisher.h"

#include "platform/timer.h"
#include "platform/timerfactory.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

Q_LOGGING_CATEGORY(lcServeMqtt, "mk64d.serve.mqtt", QtInfoMsg)

namespace {

void initLibrary() {
    static const int done = mosquitto_lib_init();
    (void)done;
}

constexpr int qosAtLeastOnce = 1;
// Debian's CA certificates, hashed by c_rehash, as OpenSSL looks them up.
constexpr const char* kSystemCaPath = "/etc/ssl/certs";
// At the end, the DISCONNECT goes out (so that the broker drops the will) within this long.
constexpr int kDisconnectMs = 2000;
// libmosquitto's keep-alive and its other periodic work.
constexpr int kKeepAliveTickMs = 1000;
// The CONNACK codes of a refused login: MQTT 3.1.1's, then MQTT 5's.
constexpr int kBadLogin = 4, kNotAuthorised = 5;
constexpr int kFirstFailure = 0x80; // MQTT 5 reason codes from here on are failures
// Connections the broker closed without a reason in a row, each accepted at the first attempt,
// before another client with the same id is told.
constexpr int kQuietClosesTold = 3;
// With subscriptions, MQTT 5 asks the broker for no packet longer than this: a command needs a
// few bytes, and a longer message is the broker's to drop.
constexpr int kIncomingPacketLimit = 4096;

bool refusedLogin(int code) {
    return code == kBadLogin || code == kNotAuthorised ||
           code == MQTT_RC_BAD_USERNAME_OR_PASSWORD || code == MQTT_RC_NOT_AUTHORIZED;
}

// A key file with a passphrase is refused rather than asked for on a terminal nobody watches.
int noPassphrase(char*, int, int, void*) {
    return 0;
}

// Errors of mosquitto_publish that leave the message out of libmosquitto's queue; after any
// other (a connection that failed under the write, say) it holds the message and sends it again.
bool keptByLibrary(int rc) {
    switch (rc) {
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_NOMEM:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_OVERSIZE_PACKET:
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
    case MOSQ_ERR_NOT_SUPPORTED:
        return false;
    default:
        return true;
    }
}

// The socket's pending error (a refused or failed connect), 0 for none.
int socketError(int fd) {
    int error = 0;
#ifdef Q_OS_WIN
    int size = sizeof(error);
    getsockopt(SOCKET(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
#else
    socklen_t size = sizeof(error);
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
#endif
    return error;
}

QString reasonText(int code, bool mqtt5) {
    return QString::fromUtf8(mqtt5 ? mosquitto_reason_string(code)
                                   : mosquitto_connack_string(code));
}

// An MQTT 5 reason code as a refusal is told: "Not authorized (reason code 0x87)".
QString reasonCodeText(int code) {
    return u"%1 (reason code 0x%2)"_qs.arg(reasonText(code, true),
                                           QString::number(code, 16).rightJustified(2, u'0'));
}

} // namespace

// libmosquitto calls these inside its own calls on this thread: each event waits in the queue
// until the call is done, so that nothing reenters the library from its callbacks.
struct MqttCallbacks {
    static QString reasonString(const mosquitto_property* properties) {
        char* text = nullptr;
        if (!mosquitto_property_read_string(properties, MQTT_PROP_REASON_STRING, &text, false))
            return {};
        const QString out = QString::fromUtf8(text);
        free(text);
        return out;
    }
    static void connected(mosquitto*, void* obj, int rc, int flags, const mosquitto_property* p) {
        static_cast<MqttPublisher*>(obj)->events.push_back(
            {MqttPublisher::Event::Connected, rc, flags, reasonString(p)});
    }
    static void disconnected(mosquitto*, void* obj, int rc, const mosquitto_property* p) {
        static_cast<MqttPublisher*>(obj)->events.push_back(
            {MqttPublisher::Event::Disconnected, rc, 0, reasonString(p)});
    }
    static void published(mosquitto*, void* obj, int mid, int rc, const mosquitto_property* p) {
        static_cast<MqttPublisher*>(obj)->events.push_back(
            {MqttPublisher::Event::Published, rc, mid, reasonString(p)});
    }
    static void subscribed(mosquitto*, void* obj, int mid, int count, const int* granted,
                           const mosquitto_property*) {
        const int code = count > 0 && granted ? granted[0] : kFirstFailure;
        static_cast<MqttPublisher*>(obj)->events.push_back(
            {MqttPublisher::Event::Subscribed, code, mid, {}});
    }
    static void message(mosquitto*, void* obj, const mosquitto_message* m,
                        const mosquitto_property*) {
        if (!m || !m->topic)
            return;
        static_cast<MqttPublisher*>(obj)->events.push_back(
            {MqttPublisher::Event::Message,
             0,
             0,
             {},
             QByteArray(m->topic),
             QByteArray(static_cast<const char*>(m->payload), m->payloadlen),
             m->retain});
    }
    // libmosquitto tells why a TLS handshake failed in its log alone.
    static void logged(mosquitto*, void* obj, int level, const char* text) {
        if (level != MOSQ_LOG_ERR || !text)
            return;
        auto* self = static_cast<MqttPublisher*>(obj);
        const QString line = QString::fromUtf8(text);
        if (line.contains(u"host name verification failed"))
            self->hostNameFailed = true;
        // OpenSSL's verdict, read while libmosquitto still holds the connection.
        if (self->verifyFailure.isEmpty())
            self->verifyFailure = mqttTlsVerifyFailure(mosquitto_ssl_get(self->mosq));
        if (self->libraryErrors.size() < 8)
            self->libraryErrors.append(line);
    }
};

MqttPublisher::MqttPublisher(Options options, TimerFactory& timers, QObject* parent)
    : QObject(parent), options(std::move(options)), timers(timers) {
    initLibrary();
    delayS = this->options.retryMinS;
    const auto singleShot = [this](std::unique_ptr<Timer>& timer, auto handler) {
        timer = this->timers.createTimer();
        connect(timer.get(), &Timer::tick, this, [this, &timer, handler] {
            timer->stop();
            (this->*handler)();
        });
    };
    singleShot(retryTimer, &MqttPublisher::attempt);
    singleShot(answerTimer, &MqttPublisher::onNoAnswer);
    singleShot(connectTimer, &MqttPublisher::onConnectTimeout);
    singleShot(deadline, &MqttPublisher::end);
    singleShot(disconnectTimer, &MqttPublisher::done);
    keepAliveTimer = timers.createTimer();
    keepAliveTimer->setInterval(kKeepAliveTickMs);
    connect(keepAliveTimer.get(), &Timer::tick, this, [this] {
        if (attempting)
            drive([this] { return mosquitto_loop_misc(mosq); });
    });
}

MqttPublisher::~MqttPublisher() {
    reader.reset();
    writer.reset();
    if (mosq)
        mosquitto_destroy(mosq);
}

QString MqttPublisher::brokerName() const {
    const QString& host = options.target.host;
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' +
           QString::number(options.target.port);
}

bool MqttPublisher::start(const QByteArray& willStatus, QString* error) {
    if (options.target.tls) {
        if (const QString problem = mqttTlsProblem(options.tls); !problem.isEmpty()) {
            if (error)
                *error = problem;
            return false;
        }
    }
    if (!makeClient(willStatus, error))
        return false;
    answerTimer->setInterval(options.answerMs);
    answerTimer->start();
    keepAliveTimer->start();
    attempt();
    return true;
}

bool MqttPublisher::makeClient(const QByteArray& willStatus, QString* error) {
    const auto fail = [&](const QString& what, int rc) {
        if (error)
            *error = what.arg(QString::fromUtf8(mosquitto_strerror(rc)));
        return false;
    };
    will = willStatus;
    reader.reset();
    writer.reset();
    socketFd = -1;
    if (mosq)
        mosquitto_destroy(mosq);
    connectInitialised = false;
    // MQTT 5 keeps the session for a while (sessionExpiryS); MQTT 3.1.1 has no such bound, so its
    // session is clean.
    const QByteArray id = options.clientId.toUtf8();
    mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), !mqtt5 || id.isEmpty(), this);
    if (!mosq) {
        if (error)
            *error = u"cannot make an MQTT client"_qs;
        return false;
    }
    if (mqtt5)
        mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(mosq, &MqttCallbacks::connected);
    mosquitto_disconnect_v5_callback_set(mosq, &MqttCallbacks::disconnected);
    mosquitto_publish_v5_callback_set(mosq, &MqttCallbacks::published);
    mosquitto_subscribe_v5_callback_set(mosq, &MqttCallbacks::subscribed);
    mosquitto_message_v5_callback_set(mosq, &MqttCallbacks::message);
    mosquitto_log_callback_set(mosq, &MqttCallbacks::logged);

    const QByteArray topic = statusTopic().toUtf8();
    int rc = mosquitto_will_set(mosq, topic.constData(), int(will.size()), will.constData(),
                                qosAtLeastOnce, true);
    if (rc != MOSQ_ERR_SUCCESS)
        return fail(u"MQTT last will refused: %1"_qs, rc);
    // The window below bounds what is in flight; libmosquitto itself needs no bound.
    mosquitto_max_inflight_messages_set(mosq, 0);

    const auto& login = options.login;
    if (!login.user.isEmpty()) {
        const QByteArray user = login.user.toUtf8();
        rc = mosquitto_username_pw_set(mosq, user.constData(),
                                       login.password ? login.password->constData() : nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(u"MQTT login refused: %1"_qs, rc);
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
            return fail(u"MQTT TLS settings refused: %1"_qs, rc);
    }
    if (mqtt5 && !id.isEmpty()) {
        // libmosquitto takes CONNECT properties with its blocking connect only, and keeps them
        // for the asynchronous ones: it is handed them with a port it refuses, so that this call
        // connects nothing.
        mosquitto_property* properties = nullptr;
        mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                     options.sessionExpiryS);
        if (!options.subscriptions.isEmpty())
            mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                         kIncomingPacketLimit);
        const QByteArray host = options.target.host.toUtf8();
        mosquitto_connect_bind_v5(mosq, host.constData(), -1, options.keepAliveS, nullptr,
                                  properties);
        mosquitto_property_free_all(&properties);
    }
    return true;
}

void MqttPublisher::attempt() {
    if (ended || attempting || lookingUp)
        return;
    // libmosquitto looks a host name up on the calling thread; Qt looks it up elsewhere first,
    // so that a name server that does not answer never holds up the polling.
    if (!QHostAddress(options.target.host).isNull()) {
        connectNow();
        return;
    }
    lookingUp = true;
    QHostInfo::lookupHost(options.target.host, this, [this](const QHostInfo& info) {
        lookingUp = false;
        if (ended)
            return;
        if (info.error() != QHostInfo::NoError) {
            tell(u"cannot find the MQTT broker %1: %2"_qs.arg(brokerName(), info.errorString()));
            scheduleRetry();
            return;
        }
        connectNow();
    });
}

void MqttPublisher::connectNow() {
    libraryErrors.clear();
    verifyFailure.clear();
    hostNameFailed = false;
    attempting = true;
    const QByteArray host = options.target.host.toUtf8();
    int rc = MOSQ_ERR_SUCCESS;
    drive([&] {
        rc = connectInitialised ? mosquitto_reconnect_async(mosq)
                                : mosquitto_connect_async(mosq, host.constData(),
                                                          options.target.port, options.keepAliveS);
        return rc;
    });
    connectInitialised = true;
    if (attempting) {
        connectTimer->setInterval(options.keepAliveS * 1000);
        connectTimer->start();
    }
}

void MqttPublisher::scheduleRetry() {
    if (ended)
        return;
    retryTimer->setInterval(int(delayS * 1000));
    retryTimer->start();
    delayS = std::min(delayS * 2, options.retryMaxS);
}

template <class Call> void MqttPublisher::drive(Call call) {
    // libmosquitto reads errno after some failures: one left from before must not count.
    errno = 0;
    const int rc = call();
    handleEvents();
    watchSocket();
    // The socket went without a word from the library: a failed connect or TLS handshake.
    if (attempting && !ended && mosquitto_socket(mosq) < 0) {
        onLost(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc);
        handleEvents();
    }
}

void MqttPublisher::handleEvents() {
    if (handling)
        return;
    handling = true;
    while (!events.empty()) {
        const Event event = events.front();
        events.pop_front();
        switch (event.kind) {
        case Event::Connected:
            onConnected(event.code, event.value);
            break;
        case Event::Disconnected:
            onLost(event.code);
            break;
        case Event::Published:
            onPublished(event.value, event.code, event.reason);
            break;
        case Event::Subscribed:
            onSubscribed(event.value, event.code);
            break;
        case Event::Message:
            if (connected && !ended)
                emit received(QString::fromUtf8(event.topic), event.payload, event.retained);
            break;
        }
    }
    handling = false;
}

void MqttPublisher::watchSocket() {
    const int fd = attempting ? mosquitto_socket(mosq) : -1;
    if (fd != socketFd) {
        // Possibly called from one of the notifiers' own signals: they go once it has returned.
        for (auto* notifier : {&reader, &writer}) {
            if (*notifier) {
                (*notifier)->setEnabled(false);
                (*notifier)->disconnect(this);
                notifier->release()->deleteLater();
            }
        }
        socketFd = fd;
        if (fd >= 0) {
            reader = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Read);
            writer = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Write);
            connect(reader.get(), &QSocketNotifier::activated, this, &MqttPublisher::onReadable);
            connect(writer.get(), &QSocketNotifier::activated, this, &MqttPublisher::onWritable);
        }
    }
    if (writer)
        writer->setEnabled(mosquitto_want_write(mosq));
}

void MqttPublisher::onReadable() {
    drive([this] { return mosquitto_loop_read(mosq, 1); });
    checkSocketError();
}

void MqttPublisher::onWritable() {
    // A TLS handshake under way goes on in the reading call, which reads nothing otherwise.
    drive([this] {
        const int rc = mosquitto_loop_read(mosq, 1);
        if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq) < 0)
            return rc;
        return mosquitto_loop_write(mosq, 1);
    });
    checkSocketError();
}

void MqttPublisher::checkSocketError() {
    // libmosquitto retries a TLS handshake on a socket whose connect failed, as long as it is
    // asked to: the attempt ends here instead.
    if (!attempting || connected || socketFd < 0)
        return;
    if (const int error = socketError(socketFd); error != 0) {
#ifdef Q_OS_WIN
        const bool refusedConnect = error == WSAECONNREFUSED;
#else
        const bool refusedConnect = error == ECONNREFUSED;
#endif
        onLost(refusedConnect ? MOSQ_ERR_CONN_REFUSED : MOSQ_ERR_CONN_LOST);
        handleEvents();
    }
}

void MqttPublisher::publish(const QString& topic, const QByteArray& payload) {
    if (finishing)
        return;
    if (options.queueLimit > 0 && qsizetype(pending.size()) >= options.queueLimit) {
        pending.pop_front();
        ++dropped;
    }
    pending.push_back({topic.toUtf8(), payload, nextSequence++});
    pump();
    emit changed();
}

void MqttPublisher::setStatus(const QByteArray& status) {
    setRetained(statusTopic(), status);
}

void MqttPublisher::setRetained(const QString& topic, const QByteArray& payload) {
    const QByteArray key = topic.toUtf8();
    auto& kept = retained[key];
    if (kept == payload && !retainedDirty.contains(key))
        return;
    kept = payload;
    retainedDirty.insert(key);
    sendStatus();
}

void MqttPublisher::finish(const QByteArray& status, int deadlineMs) {
    if (finishing)
        return;
    finishing = true;
    finalStatus = status;
    if (!connected) {
        end();
        return;
    }
    deadline->setInterval(deadlineMs);
    deadline->start();
    checkFinished();
}

MqttFigures MqttPublisher::figures() const {
    MqttFigures f;
    f.enabled = true;
    f.connected = connected;
    f.queued = qint64(pending.size()) + readingsInFlight;
    f.published = published;
    f.dropped = dropped;
    f.refused = refused;
    return f;
}

void MqttPublisher::onConnected(int code, int) {
    if (ended)
        return;
    if (code != 0) {
        if (mqtt5 && code == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION) {
            fallBackToMqtt311();
            return;
        }
        QString text = u"the MQTT broker %1 refused the connection: %2"_qs.arg(
            brokerName(), reasonText(code, mqtt5));
        if (refusedLogin(code) && options.login.user.isEmpty())
            text += u" (a broker that wants a login takes mqtt://USER@HOST/PREFIX with "
                    "--mqtt-password-file FILE)"_qs;
        else if (refusedLogin(code))
            text += u" (user %1)"_qs.arg(options.login.user);
        tell(text);
        return;
    }
    qCInfo(lcServeMqtt) << "connected to" << options.target.host << options.target.port
                        << "with MQTT" << (mqtt5 ? "5" : "3.1.1");
    connected = true;
    connectTimer->stop();
    answerTimer->stop();
    delayS = takenOver ? options.retryMaxS : options.retryMinS;
    if (!toldThisOutage.isEmpty())
        emit told(u"connected to the MQTT broker %1"_qs.arg(brokerName()));
    toldThisOutage.clear();
    sendAnnouncements();
    subscribe();
    // libmosquitto sends again, by itself, every message it was given and holds no
    // acknowledgement for; a reading handed over now could overtake those.
    resending = readingsInFlight > 0;
    // The broker may have published the last will meanwhile: the status goes out again.
    for (const auto& [topic, payload] : retained)
        retainedDirty.insert(topic);
    sendStatus();
    pump();
    emit changed();
}

void MqttPublisher::onLost(int code) {
    if (!attempting)
        return;
    const bool wasConnected = connected;
    attempting = false;
    connected = false;
    connectTimer->stop();
    watchSocket();
    if (ended) {
        done();
        return;
    }
    // A broker without MQTT 5's "session taken over" (mosquitto 2.0.11 among them) closes the
    // connection without a word when another client connects with the same id; two such
    // clients take turns, each closed soon after it was accepted.
    quietCloses = wasConnected && code == MOSQ_ERR_CONN_LOST ? quietCloses + 1 : 0;
    const bool takeover = code == MQTT_RC_SESSION_TAKEN_OVER || quietCloses >= kQuietClosesTold;
    if (takeover && !takenOver) {
        const QString advice = u"; each serve needs a client id of its own (--client-id), and this "
                               "one connects again only every %1 s"_qs.arg(options.retryMaxS);
        emit told(
            code == MQTT_RC_SESSION_TAKEN_OVER
                ? u"another MQTT client with the client id \"%1\" connected to the broker "
                  "%2 and took this one's session over"_qs.arg(options.clientId, brokerName()) +
                      advice
                : u"the MQTT broker %1 closed the connection without a reason %2 times in "
                  "a row, each time soon after accepting it: most likely another MQTT "
                  "client with the client id \"%3\" is connected and takes the session "
                  "over"_qs.arg(brokerName(), QString::number(quietCloses), options.clientId) +
                      advice);
    }
    if (takeover) {
        takenOver = true;
        delayS = options.retryMaxS;
    } else if (!wasConnected && options.target.tls && code != MOSQ_ERR_CONN_REFUSED &&
               code != MOSQ_ERR_KEEPALIVE) {
        // One failure seen two ways (an alert, or a reset that lost it) is told once.
        tell(u"TLS with the MQTT broker %1 failed: %2"_qs.arg(brokerName(), tlsFailure()),
             u"tls"_qs);
    }
    if (wasConnected) {
        qCWarning(lcServeMqtt) << "lost the broker; readings are kept, up to" << options.queueLimit;
        answerTimer->setInterval(options.answerMs);
        answerTimer->start();
    }
    scheduleRetry();
    emit changed();
}

QString MqttPublisher::tlsFailure() const {
    // libmosquitto checks the host name itself, after OpenSSL has passed the certificate.
    if (hostNameFailed)
        return u"hostname mismatch (the broker's certificate is not for %1)"_qs.arg(
            options.target.host);
    QString why = verifyFailure;
    if (why.isEmpty())
        why = mqttTlsVerifyFailure(mosquitto_ssl_get(mosq));
    if (!why.isEmpty())
        return why + u" (OpenSSL's verdict on the broker's certificate)"_qs;
    if (!libraryErrors.isEmpty())
        return libraryErrors.join(u"; "_qs);
    return options.tls.certFile.isEmpty()
               ? u"the broker closed the connection in the handshake (does it want a client "
                 "certificate: --mqtt-cert and --mqtt-key?)"_qs
               : u"the broker closed the connection in the handshake"_qs;
}

void MqttPublisher::fallBackToMqtt311() {
    qCInfo(lcServeMqtt) << "the broker refused MQTT 5; MQTT 3.1.1 from now on";
    mqtt5 = false;
    // Readings handed over to the client now dropped go out again from the queue, in order.
    std::vector<Message> again;
    for (auto& [mid, sent] : inflight)
        if (sent.reading)
            again.push_back(*sent.reading);
    std::sort(again.begin(), again.end(),
              [](const Message& a, const Message& b) { return a.sequence < b.sequence; });
    pending.insert(pending.begin(), again.begin(), again.end());
    inflight.clear();
    readingsInFlight = 0;
    resending = false;
    events.clear();
    attempting = false;
    connected = false;
    connectTimer->stop();
    QString error;
    if (!makeClient(will, &error)) {
        tell(error);
        return;
    }
    attempt();
}

void MqttPublisher::subscribe() {
    subscribing.clear();
    for (const QString& topic : options.subscriptions) {
        const QByteArray name = topic.toUtf8();
        int mid = 0;
        // Under MQTT 5 the broker sends no retained message on the topic: an old command is not
        // carried out again at every start.
        const int rc = mqtt5 ? mosquitto_subscribe_v5(mosq, &mid, name.constData(), 0,
                                                      MQTT_SUB_OPT_SEND_RETAIN_NEVER, nullptr)
                             : mosquitto_subscribe(mosq, &mid, name.constData(), 0);
        if (rc != MOSQ_ERR_SUCCESS)
            tell(u"MQTT: cannot subscribe to %1: %2"_qs.arg(
                topic, QString::fromUtf8(mosquitto_strerror(rc))));
        else
            subscribing[mid] = topic;
    }
    watchSocket();
}

void MqttPublisher::onSubscribed(int mid, int code) {
    const auto it = subscribing.find(mid);
    if (it == subscribing.end())
        return;
    const QString topic = it->second;
    subscribing.erase(it);
    if (code < kFirstFailure || refusedSubscriptions.contains(topic))
        return;
    refusedSubscriptions.insert(topic);
    emit told(u"the MQTT broker %1 refused the subscription to %2%3: nothing published there "
              "reaches the service"_qs.arg(brokerName(), topic,
                                           mqtt5 ? u": "_qs + reasonCodeText(code) : QString()));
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

void MqttPublisher::onConnectTimeout() {
    if (connected || !attempting)
        return;
    // No CONNACK within a keep-alive time: the attempt is given up (its socket is closed by the
    // next one) and made again after the delay.
    onLost(MOSQ_ERR_KEEPALIVE);
}

void MqttPublisher::tell(const QString& text, const QString& key) {
    const QString& seen = key.isEmpty() ? text : key;
    if (toldThisOutage.contains(seen))
        return;
    toldThisOutage.insert(seen);
    emit told(text);
}

int MqttPublisher::send(const QByteArray& topic, const QByteArray& payload, Sent sent) {
    int mid = 0;
    const int rc = mosquitto_publish(mosq, &mid, topic.constData(), int(payload.size()),
                                     payload.constData(), qosAtLeastOnce, true);
    if (!keptByLibrary(rc)) {
        tell(u"MQTT: cannot publish to %1: %2"_qs.arg(QString::fromUtf8(topic),
                                                      QString::fromUtf8(mosquitto_strerror(rc))));
        return -1;
    }
    if (sent.reading)
        ++readingsInFlight;
    inflight[mid] = std::move(sent);
    return mid;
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
        send(topic, payload, {topic, {}, false});
    watchSocket();
}

void MqttPublisher::onPublished(int mid, int code, const QString& reason) {
    const auto it = inflight.find(mid);
    if (it == inflight.end())
        return;
    const Sent sent = std::move(it->second);
    inflight.erase(it);
    if (code >= kFirstFailure) {
        ++refused;
        if (!refusedTopics.contains(sent.topic)) {
            refusedTopics.insert(sent.topic);
            emit told(u"the MQTT broker %1 refused the publish to %2: %3%4"_qs.arg(
                brokerName(), QString::fromUtf8(sent.topic), reasonCodeText(code),
                reason.isEmpty() ? QString() : u": "_qs + reason));
        }
    }
    if (sent.finalStatus) {
        end();
        return;
    }
    if (sent.reading) {
        --readingsInFlight;
        if (code < kFirstFailure)
            ++published;
        if (readingsInFlight == 0)
            resending = false;
        pump();
    }
    emit changed();
}

void MqttPublisher::pump() {
    while (connected && !resending && !ended && !pending.empty() &&
           readingsInFlight < options.window) {
        Message message = std::move(pending.front());
        pending.pop_front();
        const QByteArray topic = message.topic;
        const QByteArray payload = message.payload;
        // Not accepted by the library (too long, say): counted as dropped, never sent again.
        if (send(topic, payload, {topic, std::move(message)}) < 0)
            ++dropped;
    }
    watchSocket();
    checkFinished();
}

void MqttPublisher::sendStatus() {
    if (!connected || finishing)
        return;
    for (auto it = retainedDirty.begin(); it != retainedDirty.end();) {
        if (send(*it, retained[*it], {*it, {}, false}) >= 0)
            it = retainedDirty.erase(it);
        else
            ++it;
    }
    watchSocket();
}

void MqttPublisher::checkFinished() {
    if (!finishing || ended || finalStatusSent || !pending.empty() || readingsInFlight > 0)
        return;
    if (connected &&
        send(statusTopic().toUtf8(), finalStatus, {statusTopic().toUtf8(), {}, true}) >= 0) {
        finalStatusSent = true;
        watchSocket();
    } else {
        end();
    }
}

void MqttPublisher::end() {
    if (ended)
        return;
    ended = true;
    deadline->stop();
    retryTimer->stop();
    answerTimer->stop();
    connectTimer->stop();
    // The time ran out with readings unacknowledged: the final status still goes out, ahead of
    // the DISCONNECT, which makes the broker drop the last will that would have said it.
    if (finishing && connected && !finalStatusSent)
        mosquitto_publish(mosq, nullptr, statusTopic().toUtf8().constData(),
                          int(finalStatus.size()), finalStatus.constData(), qosAtLeastOnce, true);
    dropped += qint64(pending.size()) + readingsInFlight;
    pending.clear();
    inflight.clear();
    readingsInFlight = 0;
    disconnectNow();
}

void MqttPublisher::disconnectNow() {
    if (!attempting || !mosq || mosquitto_socket(mosq) < 0) {
        done();
        return;
    }
    // A normal disconnect: the broker drops the will, and under MQTT 5 the session ends with it.
    mosquitto_property* properties = nullptr;
    if (mqtt5)
        mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 0);
    drive([&] { return mosquitto_disconnect_v5(mosq, 0, properties); });
    mosquitto_property_free_all(&properties);
    if (attempting) {
        // Written once the socket takes it, or given up after a while.
        disconnectTimer->setInterval(kDisconnectMs);
        disconnectTimer->start();
    }
}

void MqttPublisher::done() {
    if (!ended)
        return;
    disconnectTimer->stop();
    keepAliveTimer->stop();
    if (attempting) {
        attempting = false;
        watchSocket();
    }
    connected = false;
    if (finishedSent)
        return;
    finishedSent = true;
    emit changed();
    emit finished();
}
