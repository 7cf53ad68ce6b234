#pragma once

// Debian's mosquitto and prometheus run as children of a test, on loopback ports that were free
// a moment before, each with its own configuration and data folder; stopped whatever happens.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <utility>

struct mosquitto;

// A port on 127.0.0.1 that nothing listened on when asked.
quint16 freeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port, within `timeoutMs`.
bool waitForListener(quint16 port, int timeoutMs);

// A QProcess that is terminated (then killed) when it goes out of scope.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void start(const QString& program, const QStringList& arguments);
    // SIGTERM, and SIGKILL if it has not ended after `graceMs`.
    void stop(int graceMs = 5000);
    bool running() const { return process.state() != QProcess::NotRunning; }
    QProcess& get() { return process; }
    QByteArray output(); // standard output and error so far

private:
    QProcess process;
    QByteArray collected;
};

// mosquitto with persistence, so that a subscriber's session and its queued messages live through
// a restart on the same port.
class Broker {
public:
    // `config`: the settings of its listener and its clients' access (mosquitto.conf lines).
    explicit Broker(QByteArray config = "allow_anonymous true\n");
    bool start(); // and wait until it listens
    void stop();
    quint16 port() const { return brokerPort; }
    QByteArray log() { return process.output(); }
    // A file in the broker's own folder (for passwords and certificates).
    QString filePath(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QByteArray config;
    quint16 brokerPort = 0;
    ChildProcess process;
};

// What a test's broker and clients need for TLS, made with openssl in `dir`: ca.crt and
// other-ca.crt (two CAs), server.crt/server.key (of ca, for 127.0.0.1), with the same key
// other-server.crt (of other-ca), elsewhere-server.crt (of ca, for another host) and
// expired-server.crt (of ca, valid for a day in 2020); client.crt/client.key (of ca),
// expired-client.crt and client-passphrase.key (client.key under the passphrase "secret").
// Empty on success, else what failed.
QString makeCertificates(const QString& dir);
// mosquitto_passwd -c -b FILE USER PASSWORD; empty on success, else what failed.
QString makePasswordFile(const QString& file, const QString& user, const QString& password);

// A subscriber on its own libmosquitto thread with a persistent session: what it receives while
// it is connected, and what the broker kept for it while it was away.
class Subscriber {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    // `clean` false keeps the session (and messages queued for it) on the broker; `user` and
    // `password` log in.
    Subscriber(const QString& id, quint16 port, const QString& filter, bool clean = false,
               const QString& user = {}, const QString& password = {});
    ~Subscriber();
    QList<Message> messages();
    // Connected with the subscription in place on the broker (acknowledged, or kept in its
    // session): what is published from then on reaches this subscriber.
    bool connected();

private:
    static void onConnect(mosquitto*, void* obj, int rc, int flags);
    static void onSubscribe(mosquitto*, void* obj, int mid, int count, const int* qos);
    static void onMessage(mosquitto*, void* obj, const struct mosquitto_message* message);

    mosquitto* mosq = nullptr;
    QByteArray filter;
    QMutex mutex;
    QList<Message> received;
    bool isConnected = false;
};

// mosquitto_pub: one message (QoS 1) as `user`; empty on success, else what failed.
QString publishOnce(quint16 port, const QString& user, const QString& password,
                    const QString& topic, const QByteArray& payload);

// prometheus scraping 127.0.0.1:targetPort/metrics every 200 ms.
class Prometheus {
public:
    explicit Prometheus(quint16 targetPort);
    bool start();
    quint16 port() const { return webPort; }
    // The JSON answer of /api/v1/query for `query`, empty when the server did not answer.
    QByteArray query(const QString& query);
    QByteArray log() { return process.output(); }

private:
    QTemporaryDir dir;
    quint16 target;
    quint16 webPort = 0;
    ChildProcess process;
};

// mk64d-sim serving its modules on a pseudo-terminal at a fixed link, so that a line can be
// unplugged (the program stops) and plugged in again at the same path.
class SimLine {
public:
    SimLine(QString program, QString link)
        : program(std::move(program)), linkPath(std::move(link)) {}
    // Starts it with --link (and --verbose: its log is read only while the event loop runs, so a
    // caller that blocks for long leaves it out) and waits until it serves.
    bool start(const QStringList& extra, bool verbose = true);
    void stop() { process.stop(); }
    // SIGSTOP / SIGCONT: its modules stop answering and answer again.
    void pause();
    void resume();
    QByteArray log() { return process.output(); }
    const QString& link() const { return linkPath; }

private:
    QString program;
    QString linkPath;
    ChildProcess process;
};

// GET http://127.0.0.1:port/path: status code (0 for no answer), content type and body.
struct HttpAnswer {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};
HttpAnswer httpGet(quint16 port, const QString& path);
