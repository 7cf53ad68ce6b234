// A gateway of the kind found in the field, for the tests: it passes the bytes of each client's
// connection to and from its own connection to an upstream server (a Modbus TCP gateway or an
// RTU-over-TCP device server: the bytes are not looked at) and closes a connection that carried
// nothing for --idle-ms, as gateways close idle connections. Bounded: at most --most
// connections at once (more are closed at once) and 64 KiB not yet written each way (a pair
// past that is closed). Listens on 127.0.0.1, prints tcp://127.0.0.1:PORT on its first line and
// logs each connection's start and end on standard error. Runs until killed.
//
//   idle_gateway --upstream HOST:PORT --idle-ms MS [--most N]

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

constexpr qint64 kMostPending = 64 * 1024;

struct Settings {
    QString upstreamHost;
    quint16 upstreamPort = 0;
    int idleMs = 0;
    int most = 8;
};

void say(const QString& line) {
    std::fprintf(stderr, "idle_gateway: %s\n", qPrintable(line));
    std::fflush(stderr);
}

// One client's connection and the gateway's own one upstream; it deletes itself when either
// ends or when it has been idle too long.
class Pair : public QObject {
public:
    Pair(QTcpSocket* client, const Settings& settings, int number, QObject* parent)
        : QObject(parent), m_client(client), m_number(number) {
        m_client->setParent(this);
        m_upstream = new QTcpSocket(this);
        m_idle.setSingleShot(true);
        m_idle.setInterval(settings.idleMs);
        connect(&m_idle, &QTimer::timeout, this, [this] { end("closed an idle connection"); });
        connect(m_client, &QTcpSocket::readyRead, this, [this] { pass(m_client, m_upstream); });
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { pass(m_upstream, m_client); });
        connect(m_upstream, &QTcpSocket::connected, this, [this] { pass(m_client, m_upstream); });
        connect(m_client, &QTcpSocket::disconnected, this, [this] { end("the client closed"); });
        connect(m_upstream, &QTcpSocket::disconnected, this,
                [this] { end("the upstream closed"); });
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this] {
            if (m_upstream->state() != QAbstractSocket::ConnectedState)
                end("upstream: " + m_upstream->errorString());
        });
        m_upstream->connectToHost(settings.upstreamHost, settings.upstreamPort);
        m_idle.start();
        say(QString("connection %1 opened").arg(m_number));
    }

private:
    void pass(QTcpSocket* from, QTcpSocket* to) {
        if (m_ended || to->state() != QAbstractSocket::ConnectedState)
            return; // the client's first bytes wait until upstream is connected
        const QByteArray data = from->readAll();
        if (data.isEmpty())
            return;
        m_idle.start();
        to->write(data);
        if (to->bytesToWrite() > kMostPending)
            end("more than 64 KiB not taken");
    }

    void end(const QString& why) {
        if (m_ended)
            return;
        m_ended = true;
        m_idle.stop();
        say(QString("connection %1 %2").arg(m_number).arg(why));
        m_client->disconnectFromHost();
        m_upstream->disconnectFromHost();
        deleteLater();
    }

    QTcpSocket* m_client;
    QTcpSocket* m_upstream = nullptr;
    QTimer m_idle;
    int m_number;
    bool m_ended = false;
};

bool parse(const QStringList& args, Settings& settings) {
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& name = args[i];
        const QString& value = args[i + 1];
        bool ok = true;
        if (name == "--upstream") {
            const auto colon = value.lastIndexOf(':');
            settings.upstreamHost = value.left(colon);
            settings.upstreamPort = value.mid(colon + 1).toUShort(&ok);
            ok = ok && colon > 0;
        } else if (name == "--idle-ms") {
            settings.idleMs = value.toInt(&ok);
            ok = ok && settings.idleMs > 0;
        } else if (name == "--most") {
            settings.most = value.toInt(&ok);
            ok = ok && settings.most > 0;
        } else {
            return false;
        }
        if (!ok)
            return false;
    }
    return args.size() % 2 == 1 && settings.upstreamPort != 0 && settings.idleMs > 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Settings settings;
    if (!parse(app.arguments(), settings)) {
        say("usage: idle_gateway --upstream HOST:PORT --idle-ms MS [--most N]");
        return 2;
    }
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        say("cannot listen: " + server.errorString());
        return 1;
    }
    int opened = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* client = server.nextPendingConnection()) {
            if (server.findChildren<Pair*>(Qt::FindDirectChildrenOnly).size() >= settings.most) {
                say("refused a connection: too many");
                client->abort();
                client->deleteLater();
                continue;
            }
            new Pair(client, settings, ++opened, &server);
        }
    });
    std::printf("tcp://127.0.0.1:%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
