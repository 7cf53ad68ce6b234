/*
 * Runs the programs a test talks to, and the small clients that talk to them. Broker and
 * Prometheus write a configuration into their own temporary folder, start their program through
 * ChildProcess and poll its port until it accepts a connection; SimLine waits for a line of output
 * instead. Subscriber lives on libmosquitto's thread, whose callbacks fill the state that
 * messages() and connected() read under the same mutex. The helpers that run a tool to its end
 * return an empty string on success and the reason otherwise.
 */
#include "servers.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <mosquitto.h>

#include <csignal>

// Port 0 lets the system choose. The probe closes on return, which frees the port for the server
// that is to use it; 0 means that no port could be had.
quint16 freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool waitForListener(quint16 port, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        // A refused connection fails at once, so without this pause the loop would spin. The
        // deadline is checked only between attempts, so the wait can overrun it by one attempt and
        // one pause.
        QThread::msleep(50);
    }
    return false;
}

// A program that cannot be started is not reported here: the start() methods built on this notice
// it when their own wait runs out.
void ChildProcess::start(const QString& program, const QStringList& arguments) {
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForStarted(5000);
}

void ChildProcess::stop(int graceMs) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
    // Moved into `collected`, so the output of this run is still there after the same object
    // starts its program again.
    if (process.isOpen())
        collected += process.readAll();
}

// Returns the output of all runs so far, not just what is new; SimLine::start relies on this when
// it searches from an offset.
QByteArray ChildProcess::output() {
    if (process.isOpen())
        collected += process.readAll();
    return collected;
}

// The port is chosen once, here, so a start() after a stop() listens where the clients already
// look. `dir` is declared before `process`, so on destruction mosquitto is stopped before its
// folder is removed.
Broker::Broker(QByteArray config) : config(std::move(config)), brokerPort(freeLoopbackPort()) {}

bool Broker::start() {
    QFile conf(dir.filePath("mosquitto.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    // Started by root (as in CI), mosquitto would drop to its own user, which cannot enter the
    // test's private folders: it could not read their password files and keys, nor save the
    // sessions there as it ends. "user" does nothing for anyone else.
    conf.write(QStringLiteral("user root\nlistener %1 127.0.0.1\n").arg(brokerPort).toUtf8());
    // arg() fills the lowest-numbered marker, so %2 is replaced although there is no %1. A queue
    // limit of 0 means no limit: messages for an absent subscriber are not dropped by count.
    // Logging to stdout is what makes log() work.
    conf.write(QStringLiteral("persistence true\n"
                              "persistence_location %2/\n"
                              "max_queued_messages 0\n"
                              "log_dest stdout\n")
                   .arg(dir.path())
                   .toUtf8());
    conf.write(config); // last: its settings win over those above
    // Closing flushes the file, which must be complete before mosquitto reads it.
    conf.close();
    process.start("mosquitto", {"-c", conf.fileName()});
    return waitForListener(brokerPort, 10000);
}

void Broker::stop() {
    // mosquitto saves the sessions as it ends: a kill would lose them, so it gets long to end.
    process.stop(30000);
}

Subscriber::Subscriber(const QString& id, quint16 port, const QString& filterText, bool clean,
                       const QString& user, const QString& password)
    : filter(filterText.toUtf8()) {
    mosquitto_lib_init();
    mosq = mosquitto_new(id.toUtf8().constData(), clean, this);
    if (!user.isEmpty())
        mosquitto_username_pw_set(mosq, user.toUtf8().constData(), password.toUtf8().constData());
    // The callbacks are set before the loop starts, since its thread may call them at once.
    // Connecting is left to that thread too, so the constructor returns before there is a
    // connection: wait for connected().
    mosquitto_connect_with_flags_callback_set(mosq, &Subscriber::onConnect);
    mosquitto_message_callback_set(mosq, &Subscriber::onMessage);
    mosquitto_subscribe_callback_set(mosq, &Subscriber::onSubscribe);
    mosquitto_reconnect_delay_set(mosq, 1, 1, false);
    mosquitto_connect_async(mosq, "127.0.0.1", port, 10);
    mosquitto_loop_start(mosq);
}

Subscriber::~Subscriber() {
    // The order matters: the disconnect lets the loop end, and stopping without force joins its
    // thread. After that no callback can touch the mutex or the list, and the handle can be
    // destroyed.
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
}

void Subscriber::onConnect(mosquitto* mosq, void* obj, int rc, int flags) {
    auto* self = static_cast<Subscriber*>(obj);
    if (rc != 0)
        return;
    // A session the broker kept still holds the subscription and what was queued for it.
    // Subscribing again would make the broker send each topic's retained value too, and that
    // copy can stand in for the queued reading it repeats, flagged retained.
    constexpr int sessionPresent = 0x01;
    if (!(flags & sessionPresent)) {
        // QoS 1, as the broker has to keep such messages for a persistent session while its client
        // is away.
        mosquitto_subscribe(mosq, nullptr, self->filter.constData(), 1);
        return; // connected once the broker has taken the subscription
    }
    QMutexLocker lock(&self->mutex);
    self->isConnected = true;
}

void Subscriber::onSubscribe(mosquitto*, void* obj, int, int, const int*) {
    auto* self = static_cast<Subscriber*>(obj);
    QMutexLocker lock(&self->mutex);
    self->isConnected = true;
}

void Subscriber::onMessage(mosquitto*, void* obj, const mosquitto_message* message) {
    auto* self = static_cast<Subscriber*>(obj);
    QMutexLocker lock(&self->mutex);
    // Topic and payload are copied, because libmosquitto frees the message once the callback
    // returns.
    self->received.append(
        {QString::fromUtf8(message->topic),
         QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
         message->retain});
}

QList<Subscriber::Message> Subscriber::messages() {
    QMutexLocker lock(&mutex);
    // A copy made under the lock, so the caller can walk it while the other thread appends.
    return received;
}

bool Subscriber::connected() {
    QMutexLocker lock(&mutex);
    return isConnected;
}

namespace {

// Runs a tool to its end: empty when it succeeded, else its command line and output.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished also fails when the program could not be started. The exit code means
    // something only after a normal exit, so that is tested first.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QLatin1String(": ") +
               QString::fromLocal8Bit(process.readAll()) + process.errorString();
    return {};
}

} // namespace

QString makeCertificates(const QString& dir) {
    const auto path = [&](const QString& name) { return dir + u'/' + name; };
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
            return file.errorString();
        return QString();
    };
    // `openssl ca` needs its database and serial files to exist beforehand, hence the empty
    // index.txt and the first serial number.
    for (const auto& e :
         {write("server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n"),
          write("elsewhere.ext", "subjectAltName=DNS:elsewhere.example\n"), write("index.txt", ""),
          write("serial", "01\n"),
          // openssl ca, for certificates whose validity lies in the past
          write("ca.cnf",
                "[ca]\ndefault_ca = test\n[test]\ndatabase = " + path("index.txt").toUtf8() +
                    "\nnew_certs_dir = " + dir.toUtf8() + "\nserial = " + path("serial").toUtf8() +
                    "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                    "[any]\ncommonName = supplied\n")})
        if (!e.isEmpty())
            return e;
    const QStringList days{"-days", "2"};
    // -nodes leaves the keys unencrypted, so the signing below never stops to ask for a
    // passphrase.
    for (const QString ca : {"ca", "other-ca"}) {
        if (auto e = run("openssl", QStringList{"req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                                "-subj", "/CN=mk64d test " + ca, "-keyout",
                                                path(ca + ".key"), "-out", path(ca + ".crt")} +
                                        days);
            !e.isEmpty())
            return e;
    }
    // Only keys and requests are made here. The issuer is chosen when signing, which lets one
    // server request become several certificates with the same key.
    for (const QString who : {"server", "client"}) {
        const QString cn = who == u"server" ? "127.0.0.1" : "mk64d test client";
        if (auto e = run("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + cn,
                                     "-keyout", path(who + ".key"), "-out", path(who + ".csr")});
            !e.isEmpty())
            return e;
    }
    const auto sign = [&](const QString& csr, const QString& ca, const QString& out,
                          const QString& extensions) {
        QStringList arguments{"x509",
                              "-req",
                              "-in",
                              path(csr),
                              "-CA",
                              path(ca + ".crt"),
                              "-CAkey",
                              path(ca + ".key"),
                              "-CAcreateserial",
                              "-out",
                              path(out)};
        // The host names come from this file: `x509 -req` does not by itself take extensions over
        // from the request.
        if (!extensions.isEmpty())
            arguments << "-extfile" << path(extensions);
        return run("openssl", arguments + days);
    };
    const auto signExpired = [&](const QString& csr, const QString& out,
                                 const QString& extensions) {
        // `x509 -req` with -days counts from now, so a validity in the past takes `openssl ca`
        // with explicit dates. -batch keeps it from asking for confirmation.
        QStringList arguments{
            "ca",           "-batch",     "-notext",         "-config",  path("ca.cnf"),   "-cert",
            path("ca.crt"), "-keyfile",   path("ca.key"),    "-in",      path(csr),        "-out",
            path(out),      "-startdate", "20200101000000Z", "-enddate", "20200102000000Z"};
        if (!extensions.isEmpty())
            arguments << "-extfile" << path(extensions);
        return run("openssl", arguments);
    };
    // The whole list is built, in the order written, before the loop looks at it: all these
    // commands run even if the first one fails, and the first failure is returned.
    for (const auto& e : {sign("server.csr", "ca", "server.crt", "server.ext"),
                          sign("server.csr", "other-ca", "other-server.crt", "server.ext"),
                          sign("server.csr", "ca", "elsewhere-server.crt", "elsewhere.ext"),
                          sign("client.csr", "ca", "client.crt", ""),
                          signExpired("server.csr", "expired-server.crt", "server.ext"),
                          signExpired("client.csr", "expired-client.crt", ""),
                          run("openssl", {"pkey", "-in", path("client.key"), "-aes256", "-passout",
                                          "pass:secret", "-out", path("client-passphrase.key")})})
        if (!e.isEmpty())
            return e;
    return {};
}

// -c creates the file anew, so a second call on the same file replaces the first user. -b takes
// the password from the command line instead of prompting.
QString makePasswordFile(const QString& file, const QString& user, const QString& password) {
    return run("mosquitto_passwd", {"-c", "-b", file, user, password});
}

Prometheus::Prometheus(quint16 targetPort) : target(targetPort), webPort(freeLoopbackPort()) {}

bool Prometheus::start() {
    QFile conf(dir.filePath("prometheus.yml"));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    // The timeout is set as well because Prometheus rejects one longer than the interval, and its
    // default is.
    conf.write(QStringLiteral("global:\n"
                              "  scrape_interval: 200ms\n"
                              "  scrape_timeout: 200ms\n"
                              "scrape_configs:\n"
                              "  - job_name: mk64d\n"
                              "    static_configs:\n"
                              "      - targets: ['127.0.0.1:%1']\n")
                   .arg(target)
                   .toUtf8());
    conf.close();
    process.start("prometheus", {"--config.file=" + conf.fileName(),
                                 "--storage.tsdb.path=" + dir.filePath("data"),
                                 QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(webPort)});
    return waitForListener(webPort, 20000);
}

QByteArray Prometheus::query(const QString& text) {
    QUrlQuery q;
    q.addQueryItem("query", text);
    // Only the body is passed on: a query that Prometheus rejects comes back as its JSON error,
    // not as an empty array.
    return httpGet(webPort, "/api/v1/query?" + q.toString(QUrl::FullyEncoded)).body;
}

HttpAnswer httpGet(quint16 port, const QString& path) {
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    QNetworkReply* reply = manager.get(request);
    // The nested loop blocks the caller but keeps this thread's events running, so a server living
    // in the same thread can still answer. It ends at the reply or after five seconds.
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer answer;
    if (reply->isFinished()) {
        // Also 0 when the request finished without an HTTP answer, as with a refused connection.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        answer.body = reply->readAll();
    }
    reply->abort();
    reply->deleteLater();
    return answer;
}

bool SimLine::start(const QStringList& extra, bool verbose) {
    // The output of earlier runs is still in output(), so the search starts behind it: with 120
    // bytes there already, only a newline from byte 120 on counts.
    const auto before = process.output().size();
    process.start(program, QStringList{"--link", linkPath} +
                               (verbose ? QStringList{"--verbose"} : QStringList{}) + extra);
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // It prints what it serves once the link is in place.
        if (process.output().indexOf('\n', before) >= 0)
            return true;
        // Reads the pipe without an event loop, for at most 50 ms a round.
        process.get().waitForReadyRead(50);
    }
    return false;
}

// The stopped process keeps its pseudo-terminal open, so requests go unanswered but the line does
// not vanish as after stop(). Call it only while the program runs: processId() is otherwise 0, and
// kill() with 0 signals the caller's own process group. Resume before stop(), as SIGTERM takes
// effect only once the process continues.
void SimLine::pause() {
    ::kill(pid_t(process.get().processId()), SIGSTOP);
}

void SimLine::resume() {
    ::kill(pid_t(process.get().processId()), SIGCONT);
}

QString publishOnce(quint16 port, const QString& user, const QString& password,
                    const QString& topic, const QByteArray& payload) {
    QProcess pub;
    // At QoS 1 mosquitto_pub waits for the broker's acknowledgement before it ends. The payload
    // travels as a command-line argument, so it has to be UTF-8 text.
    pub.start("mosquitto_pub",
              {"-h", "127.0.0.1", "-p", QString::number(port), "-u", user, "-P", password, "-q",
               "1", "-t", topic, "-m", QString::fromUtf8(payload)});
    // The fixed text keeps the result non-empty even when the tool printed nothing, as when it
    // could not be started.
    if (!pub.waitForFinished(20000) || pub.exitStatus() != QProcess::NormalExit ||
        pub.exitCode() != 0)
        return QString::fromUtf8(pub.readAllStandardError()) + "mosquitto_pub failed";
    return {};
}
