// The publisher against Debian's mosquitto on a loopback port: order, retained values, the status
// topic, a broker that goes away and comes back, a queue that is full, a login, TLS with
// certificates made by openssl, and a broker that never answers CONNECT.
#include "forgetfulbroker.h"
#include "serve/mqttpublisher.h"
#include "servers.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kWaitMs = 20000;

MqttPublisher::Options options(quint16 port, qsizetype limit = 10000) {
    MqttPublisher::Options o;
    o.target.host = "127.0.0.1";
    o.target.port = port;
    o.target.prefix = "bench";
    o.clientId = "tst-publisher";
    o.queueLimit = limit;
    o.retryMinS = 1;
    o.retryMaxS = 1;
    return o;
}

// The payloads received on reading topics, retained copies and duplicates left out: QoS 1
// delivers at least once, so a message whose acknowledgement was lost may come twice.
QList<QByteArray> readings(Subscriber& subscriber, int* duplicates = nullptr) {
    QList<QByteArray> out;
    QSet<QByteArray> seen;
    for (const auto& m : subscriber.messages()) {
        if (m.retained || m.topic.endsWith("/status"))
            continue;
        if (seen.contains(m.payload)) {
            if (duplicates)
                ++*duplicates;
            continue;
        }
        seen.insert(m.payload);
        out << m.payload;
    }
    return out;
}

// The texts told so far that contain `part`.
int toldWith(const QSignalSpy& told, const QString& part) {
    int n = 0;
    for (const auto& arguments : told)
        n += arguments.at(0).toString().contains(part);
    return n;
}

QList<QByteArray> numbered(int from, int to) {
    QList<QByteArray> out;
    for (int i = from; i < to; ++i)
        out << QByteArray::number(i);
    return out;
}

} // namespace

class tst_MqttPublisher : public QObject {
    Q_OBJECT
private slots:
    void deliversInOrderRetainedWithStatus();
    void keepsReadingsWhileTheBrokerIsAway();
    void resendsWhatTheBrokerDidNotAcknowledge();
    void holdsNewerReadingsUntilTheResentAreAcknowledged();
    void finalStatusGoesOutWhenTheDeadlinePasses();
    void fullQueueDropsTheOldest();
    void logsIn_data();
    void logsIn();
    void tls_data();
    void tls();
    void silentBrokerIsToldOncePerOutage();
    void announcesOnEveryConnection();
};

void tst_MqttPublisher::deliversInOrderRetainedWithStatus() {
    Broker broker;
    QVERIFY2(broker.start(), broker.log().constData());
    Subscriber subscriber("tst-sub-order", broker.port(), "bench/#");
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.connected(), kWaitMs);

    MqttPublisher publisher(options(broker.port()));
    QString error;
    QVERIFY2(publisher.start(R"({"state":"offline"})", &error), qPrintable(error));
    publisher.setStatus(R"({"state":"online"})");
    for (int i = 0; i < 500; ++i)
        publisher.publish(QString("bench/%1/temp-ch1").arg(1 + i % 2), QByteArray::number(i));
    QTRY_COMPARE_WITH_TIMEOUT(readings(subscriber).size(), 500, kWaitMs);
    QCOMPARE(readings(subscriber), numbered(0, 500));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.figures().published, qint64(500), kWaitMs);
    QCOMPARE(publisher.figures().queued, qint64(0));
    QCOMPARE(publisher.figures().dropped, qint64(0));

    // A subscriber that comes later gets the last value of each topic and the status, retained.
    Subscriber late("tst-sub-late", broker.port(), "bench/#", true);
    QTRY_COMPARE_WITH_TIMEOUT(late.messages().size(), 3, kWaitMs);
    QMap<QString, QByteArray> retained;
    for (const auto& m : late.messages()) {
        QVERIFY(m.retained);
        retained[m.topic] = m.payload;
    }
    QCOMPARE(retained.value("bench/1/temp-ch1"), "498");
    QCOMPARE(retained.value("bench/2/temp-ch1"), "499");
    QCOMPARE(retained.value("bench/status"), R"({"state":"online"})");

    // Finishing publishes the final status and ends.
    QSignalSpy finished(&publisher, &MqttPublisher::finished);
    publisher.finish(R"({"state":"offline","clean":true})", 5000);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!late.messages().isEmpty() &&
                                 late.messages().last().payload.contains("\"clean\":true"),
                             kWaitMs);
}

void tst_MqttPublisher::keepsReadingsWhileTheBrokerIsAway() {
    Broker broker;
    QVERIFY2(broker.start(), broker.log().constData());
    Subscriber subscriber("tst-sub-away", broker.port(), "bench/#");
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.connected(), kWaitMs);

    MqttPublisher publisher(options(broker.port()));
    QVERIFY(publisher.start("offline", nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);

    // A reading every 10 ms throughout, as the polling loop would make them.
    int next = 0;
    QTimer source;
    connect(&source, &QTimer::timeout, this,
            [&] { publisher.publish("bench/1/temp-ch1", QByteArray::number(next++)); });
    source.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(readings(subscriber).size() > 50, kWaitMs);

    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.figures().connected, kWaitMs);
    const int atStop = next;
    QTRY_VERIFY_WITH_TIMEOUT(next > atStop + 200, kWaitMs); // two seconds of readings queued
    QVERIFY(publisher.figures().queued >= 150);
    QVERIFY(broker.start());
    QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);
    const int atReturn = next;
    QTRY_VERIFY_WITH_TIMEOUT(next > atReturn + 50, kWaitMs);
    source.stop();

    int duplicates = 0;
    QTRY_COMPARE_WITH_TIMEOUT(readings(subscriber).size(), next, kWaitMs);
    QCOMPARE(readings(subscriber, &duplicates), numbered(0, next));
    QCOMPARE(publisher.figures().dropped, qint64(0));
    qInfo("%d readings, %d while the broker was away, %d delivered twice", next, atReturn - atStop,
          duplicates);
}

void tst_MqttPublisher::resendsWhatTheBrokerDidNotAcknowledge() {
    // The broker takes readings and goes away before acknowledging them: they were never
    // confirmed, so they are sent again once it is back, before anything newer, and until then
    // they count as queued.
    ForgetfulBroker broker;
    QVERIFY(broker.port() != 0);
    MqttPublisher publisher(options(broker.port()));
    QVERIFY(publisher.start("offline", nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);
    const auto publish = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            publisher.publish("bench/1/temp-ch1", QByteArray::number(i));
    };
    publish(0, 30); // a window of 20 goes out, 10 wait for it
    QTRY_COMPARE_WITH_TIMEOUT(broker.received().size(), 20, kWaitMs);
    QCOMPARE(publisher.figures().published, qint64(0));
    QCOMPARE(publisher.figures().queued, qint64(30));

    broker.dropClient();
    broker.setAcknowledging(true);
    publish(30, 35); // while the publisher notices, or after
    QTRY_COMPARE_WITH_TIMEOUT(broker.connections(), 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);
    publish(35, 40);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.figures().published, qint64(40), kWaitMs);
    QCOMPARE(publisher.figures().queued, qint64(0));
    QCOMPARE(publisher.figures().dropped, qint64(0));

    QList<QByteArray> again;
    for (const auto& p : broker.received()) {
        if (p.connection == 2)
            again << p.payload;
    }
    QCOMPARE(again, numbered(0, 40));
    QCOMPARE(broker.connections(), 2);
}

void tst_MqttPublisher::holdsNewerReadingsUntilTheResentAreAcknowledged() {
    // libmosquitto sends the unacknowledged readings again by itself once reconnected, after its
    // connect callback: a queued reading handed over at that callback could overtake them, and
    // one sent again by the publisher too would arrive twice. Readings the broker never saw
    // wait until the resent ones are acknowledged.
    ForgetfulBroker broker;
    QVERIFY(broker.port() != 0);
    MqttPublisher publisher(options(broker.port()));
    QVERIFY(publisher.start("offline", nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);
    const auto publish = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            publisher.publish("bench/1/temp-ch1", QByteArray::number(i));
    };
    const auto onConnection = [&](int connection) {
        QList<QByteArray> out;
        for (const auto& p : broker.received()) {
            if (p.connection == connection && p.topic == "bench/1/temp-ch1")
                out << p.payload;
        }
        return out;
    };
    publish(0, 5); // in flight, never acknowledged
    QTRY_COMPARE_WITH_TIMEOUT(onConnection(1), numbered(0, 5), kWaitMs);

    broker.dropClient();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.figures().connected, kWaitMs);
    publish(5, 10); // kept while the broker is away
    QTRY_COMPARE_WITH_TIMEOUT(broker.connections(), 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(onConnection(2), numbered(0, 5), kWaitMs);
    // A status sent now goes out behind anything the publisher has handed over by then.
    publisher.setStatus("online");
    const auto statusOn = [&](int connection) {
        for (const auto& p : broker.received()) {
            if (p.connection == connection && p.topic == "bench/status")
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(statusOn(2), kWaitMs);
    QCOMPARE(onConnection(2), numbered(0, 5));
    for (const auto& p : broker.received()) {
        if (p.connection == 2 && p.topic == "bench/1/temp-ch1")
            QVERIFY(p.dup);
    }
    QCOMPARE(publisher.figures().queued, qint64(10));

    // Acknowledged on the next connection: the resent ones first, then the rest, once each.
    broker.setAcknowledging(true);
    broker.dropClient();
    QTRY_COMPARE_WITH_TIMEOUT(broker.connections(), 3, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.figures().published, qint64(10), kWaitMs);
    publish(10, 12);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.figures().published, qint64(12), kWaitMs);
    QCOMPARE(onConnection(3), numbered(0, 12));
    QCOMPARE(publisher.figures().queued, qint64(0));
}

// Stopping while the broker acknowledges nothing: at the deadline the unacknowledged readings
// count as dropped, and the final status is still published before the disconnect (which
// makes a broker drop the will that would have said it).
void tst_MqttPublisher::finalStatusGoesOutWhenTheDeadlinePasses() {
    ForgetfulBroker broker;
    QVERIFY(broker.port() != 0);
    MqttPublisher publisher(options(broker.port()));
    QVERIFY(publisher.start("offline", nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);
    publisher.setStatus("online");
    for (int i = 0; i < 5; ++i)
        publisher.publish("bench/1/temp-ch1", QByteArray::number(i));
    QTRY_COMPARE_WITH_TIMEOUT(broker.received().size(), 6, kWaitMs);

    QSignalSpy finished(&publisher, &MqttPublisher::finished);
    publisher.finish("stopped", 300);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    QCOMPARE(publisher.figures().dropped, qint64(5));
    QTRY_VERIFY_WITH_TIMEOUT(!broker.received().isEmpty() &&
                                 broker.received().last().topic == "bench/status" &&
                                 broker.received().last().payload == "stopped",
                             kWaitMs);
}

void tst_MqttPublisher::fullQueueDropsTheOldest() {
    // The subscriber's session is on the broker before it goes away, so it gets what is sent
    // after the restart whenever it reconnects.
    Broker broker;
    QVERIFY2(broker.start(), broker.log().constData());
    Subscriber subscriber("tst-sub-full", broker.port(), "bench/#");
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.connected(), kWaitMs);
    broker.stop();

    MqttPublisher publisher(options(broker.port(), 50));
    QVERIFY(publisher.start("offline", nullptr));
    for (int i = 0; i < 120; ++i)
        publisher.publish("bench/1/temp-ch1", QByteArray::number(i));
    QCOMPARE(publisher.figures().queued, qint64(50));
    QCOMPARE(publisher.figures().dropped, qint64(70));

    QVERIFY2(broker.start(), broker.log().constData());
    QTRY_COMPARE_WITH_TIMEOUT(publisher.figures().published, qint64(50), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(readings(subscriber).size(), 50, kWaitMs);
    QCOMPARE(readings(subscriber), numbered(70, 120));
}

void tst_MqttPublisher::logsIn_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password"); // "-": none
    QTest::addColumn<QString>("told");     // empty: connects

    QTest::newRow("right password") << "alice"
                                    << "s3cret pass"
                                    << "";
    QTest::newRow("wrong password") << "alice"
                                    << "guess"
                                    << "not authorised. (user alice)";
    QTest::newRow("user without password") << "alice"
                                           << "-"
                                           << "not authorised. (user alice)";
    QTest::newRow("no login") << ""
                              << "-"
                              << "wants a login takes mqtt://USER@HOST";
}

void tst_MqttPublisher::logsIn() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, told);
    if (QStandardPaths::findExecutable("mosquitto_passwd").isEmpty())
        QSKIP("mosquitto_passwd (Debian's mosquitto) is not installed");
    QTemporaryDir dir;
    const QString passwords = dir.filePath("passwords");
    const QString made = makePasswordFile(passwords, "alice", "s3cret pass");
    QVERIFY2(made.isEmpty(), qPrintable(made));
    // Its standard error is not buffered: the test counts the connections it logs.
    Broker real("log_dest stderr\nallow_anonymous false\npassword_file " + passwords.toUtf8() +
                "\n");
    QVERIFY2(real.start(), real.log().constData());

    auto o = options(real.port());
    o.login.user = user;
    if (password != u"-")
        o.login.password = password.toUtf8();
    MqttPublisher publisher(o);
    QSignalSpy spy(&publisher, &MqttPublisher::told);
    QVERIFY(publisher.start("offline", nullptr));
    if (told.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);
        publisher.publish("bench/1/temp-ch1", "1");
        QTRY_COMPARE_WITH_TIMEOUT(publisher.figures().published, qint64(1), kWaitMs);
        QCOMPARE(spy.size(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(toldWith(spy, "refused the connection"), 1, kWaitMs);
    QVERIFY2(toldWith(spy, told) == 1, qPrintable(spy.first().at(0).toString()));
    // It keeps trying, and tells the same refusal once in the outage.
    QTRY_VERIFY_WITH_TIMEOUT(real.log().count("New connection from 127.0.0.1") >= 3, kWaitMs);
    QCOMPARE(spy.size(), 1);
    QVERIFY(!publisher.figures().connected);
}

void tst_MqttPublisher::tls_data() {
    QTest::addColumn<QString>("serverCert");
    QTest::addColumn<QString>("ca"); // empty: the system's CAs
    QTest::addColumn<bool>("clientCert");
    QTest::addColumn<QString>("told"); // empty: connects

    QTest::newRow("broker's CA, client certificate") << "server.crt"
                                                     << "ca.crt" << true << "";
    QTest::newRow("certificate of another CA") << "other-server.crt"
                                               << "ca.crt" << true << "certificate verify failed";
    QTest::newRow("system CAs do not know the test CA")
        << "server.crt"
        << "" << true << "certificate verify failed";
    QTest::newRow("no client certificate") << "server.crt"
                                           << "ca.crt" << false << "certificate";
}

void tst_MqttPublisher::tls() {
    QFETCH(QString, serverCert);
    QFETCH(QString, ca);
    QFETCH(bool, clientCert);
    QFETCH(QString, told);
    if (QStandardPaths::findExecutable("openssl").isEmpty())
        QSKIP("openssl (Debian's openssl) is not installed");
    QTemporaryDir pki;
    const QString made = makeCertificates(pki.path());
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const auto file = [&](const QString& name) { return pki.filePath(name).toUtf8(); };
    Broker broker("log_dest stderr\nallow_anonymous true\nrequire_certificate true\ncafile " +
                  file("ca.crt") + "\ncertfile " + file(serverCert) + "\nkeyfile " +
                  file("server.key") + "\n");
    QVERIFY2(broker.start(), broker.log().constData());

    auto o = options(broker.port());
    o.target.tls = true;
    o.tls.caFile = ca.isEmpty() ? QString() : pki.filePath(ca);
    if (clientCert) {
        o.tls.certFile = pki.filePath("client.crt");
        o.tls.keyFile = pki.filePath("client.key");
    }
    MqttPublisher publisher(o);
    QSignalSpy spy(&publisher, &MqttPublisher::told);
    QString error;
    QVERIFY2(publisher.start("offline", &error), qPrintable(error));
    if (told.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);
        publisher.publish("bench/1/temp-ch1", "1");
        QTRY_COMPARE_WITH_TIMEOUT(publisher.figures().published, qint64(1), kWaitMs);
        QCOMPARE(spy.size(), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(toldWith(spy, "TLS with the MQTT broker") >= 1, kWaitMs);
    QVERIFY2(toldWith(spy, told) >= 1, qPrintable(spy.first().at(0).toString()));
    // Tried again and again (a loop that gave up would leave the log as it is), never connected.
    const auto attempts = [&] { return broker.log().count("New connection from 127.0.0.1"); };
    QTRY_VERIFY_WITH_TIMEOUT(attempts() >= 3, kWaitMs);
    QVERIFY(!publisher.figures().connected);
}

void tst_MqttPublisher::silentBrokerIsToldOncePerOutage() {
    ForgetfulBroker broker;
    QVERIFY(broker.port() != 0);
    broker.setAcknowledging(true);
    broker.setAnsweringConnect(false);
    auto o = options(broker.port());
    o.answerMs = 1500;
    o.keepAliveS = 5; // libmosquitto gives up on the CONNECT after one keep-alive time
    MqttPublisher publisher(o);
    QSignalSpy spy(&publisher, &MqttPublisher::told);
    QVERIFY(publisher.start("offline", nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(toldWith(spy, "has not accepted the connection within 1.5 s"), 1,
                              kWaitMs);
    // A second CONNECT unanswered in the same outage: nothing more is told.
    QTRY_VERIFY_WITH_TIMEOUT(broker.connections() >= 2, kWaitMs);
    QCOMPARE(spy.size(), 1);

    broker.setAnsweringConnect(true);
    QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(toldWith(spy, "connected to the MQTT broker 127.0.0.1:"), 1, kWaitMs);

    // The next outage is told again.
    broker.setAnsweringConnect(false);
    broker.dropClient();
    QTRY_COMPARE_WITH_TIMEOUT(toldWith(spy, "has not accepted the connection"), 2, kWaitMs);
    QCOMPARE(spy.size(), 3);
}

void tst_MqttPublisher::announcesOnEveryConnection() {
    // Retained announcements go out before the status and the readings, on each connection.
    ForgetfulBroker broker;
    QVERIFY(broker.port() != 0);
    broker.setAcknowledging(true);
    MqttPublisher publisher(options(broker.port()));
    publisher.setAnnouncements({{"ha/sensor/a/config", "{\"a\":1}"}, {"ha/sensor/b/config", "{}"}});
    publisher.setStatus("online");
    QVERIFY(publisher.start("offline", nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);
    publisher.publish("bench/1/temp-ch1", "1");
    QTRY_COMPARE_WITH_TIMEOUT(publisher.figures().published, qint64(1), kWaitMs);
    const auto topicsOn = [&](int connection) {
        QList<QByteArray> out;
        for (const auto& p : broker.received())
            if (p.connection == connection)
                out << p.topic;
        return out;
    };
    const QList<QByteArray> first{"ha/sensor/a/config", "ha/sensor/b/config", "bench/status",
                                  "bench/1/temp-ch1"};
    QCOMPARE(topicsOn(1), first);
    broker.dropClient();
    QTRY_COMPARE_WITH_TIMEOUT(topicsOn(2).size(), 3, kWaitMs);
    QCOMPARE(topicsOn(2), first.mid(0, 3));
    QCOMPARE(broker.received().first().payload, "{\"a\":1}");
}

QTEST_GUILESS_MAIN(tst_MqttPublisher)
#include "tst_mqttpublisher.moc"
