// The publisher against Debian's mosquitto and a broker of our own on loopback ports: order,
// retained values, the status topic, a broker that goes away and comes back, a queue that is
// full, a login, MQTT 5 (its session, refused publishes, a client that takes the session over)
// and the fall-back to 3.1.1, TLS with certificates made by openssl, and a broker that never
// answers CONNECT. Its timers run on a virtual clock: reconnect delays, deadlines and the watch
// on a silent broker pass only when a test moves the clock on; the sockets are real.
#include "forgetfulbroker.h"
#include "serve/mqttpublisher.h"
#include "servers.h"
#include "support/virtualclock.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <optional>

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

// Moves the virtual clock on a second at a time, with the sockets' events in between (they come
// in real time), until `done` holds; false after `seconds` of virtual time.
template <class Done> bool advanceUntil(VirtualClock& clock, Done done, int seconds = 30) {
    for (int s = 0; s < seconds; ++s) {
        if (QTest::qWaitFor(done, 100))
            return true;
        clock.advance(1000);
    }
    return QTest::qWaitFor(done, 100);
}

// Lets `seconds` of virtual time pass, a second at a time, with the sockets' events in between.
void letPass(VirtualClock& clock, int seconds) {
    for (int s = 0; s < seconds; ++s) {
        QTest::qWait(20);
        clock.advance(1000);
    }
    QTest::qWait(20);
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

QString allTold(const QSignalSpy& told) {
    QStringList out;
    for (const auto& arguments : told)
        out << arguments.at(0).toString();
    return out.join(u'\n');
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
    void reconnectDelayGrows();
    void resendsWhatTheBrokerDidNotAcknowledge();
    void holdsNewerReadingsUntilTheResentAreAcknowledged();
    void finalStatusGoesOutWhenTheDeadlinePasses();
    void fullQueueDropsTheOldest();
    void connectsWithAnMqtt5Session();
    void fallsBackToMqtt311();
    void refusedPublishesAreCountedAndToldOncePerTopic();
    void sessionTakenOverIsTold();
    void logsIn_data();
    void logsIn();
    void tls_data();
    void tls();
    void tlsFilesAreCheckedAtStart_data();
    void tlsFilesAreCheckedAtStart();
    void silentBrokerIsToldOncePerOutage();
    void announcesOnEveryConnection();

private:
    // The certificates of the TLS cases, made once.
    QString pkiFile(const QString& name);

    VirtualClock clock;
    QTemporaryDir pki;
    std::optional<QString> pkiMade;
};

QString tst_MqttPublisher::pkiFile(const QString& name) {
    if (!pkiMade)
        pkiMade = makeCertificates(pki.path());
    if (!pkiMade->isEmpty())
        qFatal("%s", qPrintable(*pkiMade));
    return pki.filePath(name);
}

void tst_MqttPublisher::deliversInOrderRetainedWithStatus() {
    Broker broker;
    QVERIFY2(broker.start(), broker.log().constData());
    Subscriber subscriber("tst-sub-order", broker.port(), "bench/#");
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.connected(), kWaitMs);

    MqttPublisher publisher(options(broker.port()), clock);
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
    QCOMPARE(publisher.protocolLevel(), 5);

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

    MqttPublisher publisher(options(broker.port()), clock);
    QVERIFY(publisher.start("offline", nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);
    const auto publish = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            publisher.publish("bench/1/temp-ch1", QByteArray::number(i));
    };
    publish(0, 50);
    QTRY_COMPARE_WITH_TIMEOUT(readings(subscriber).size(), 50, kWaitMs);

    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.figures().connected, kWaitMs);
    publish(50, 250);
    QCOMPARE(publisher.figures().queued, qint64(200));
    clock.advance(3000); // attempts while the broker is away
    QVERIFY(!QTest::qWaitFor([&] { return publisher.figures().connected; }, 300));
    publish(250, 260);

    QVERIFY2(broker.start(), broker.log().constData());
    QVERIFY(advanceUntil(clock, [&] { return publisher.figures().connected; }));
    publish(260, 300);
    int duplicates = 0;
    QTRY_COMPARE_WITH_TIMEOUT(readings(subscriber).size(), 300, kWaitMs);
    QCOMPARE(readings(subscriber, &duplicates), numbered(0, 300));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.figures().published, qint64(300), kWaitMs);
    QCOMPARE(publisher.figures().dropped, qint64(0));
    QCOMPARE(publisher.figures().queued, qint64(0));
}

void tst_MqttPublisher::reconnectDelayGrows() {
    // No broker on the port: the attempts come 1, 2, 4, 4 s apart (virtual time), and the first
    // comes at once.
    const quint16 port = freeLoopbackPort();
    auto o = options(port);
    o.retryMaxS = 4;
    o.answerMs = 100000;
    QTcpServer watcher; // counts the attempts once it listens
    MqttPublisher publisher(o, clock);
    QVERIFY(publisher.start("offline", nullptr));
    QTest::qWait(100); // the first attempt finds nothing listening
    QVERIFY(watcher.listen(QHostAddress::LocalHost, port));
    QList<qint64> attempts;
    connect(&watcher, &QTcpServer::newConnection, this, [&] {
        attempts << clock.now();
        delete watcher.nextPendingConnection(); // closed at once: a failed attempt
    });
    const qint64 from = clock.now();
    for (int ms = 0; ms < 12000; ms += 500) {
        QTest::qWait(50);
        clock.advance(500);
    }
    QTest::qWait(200);
    QList<qint64> gaps;
    for (const qint64 at : attempts)
        gaps << at - from;
    QCOMPARE(gaps, (QList<qint64>{1000, 3000, 7000, 11000}));
}

void tst_MqttPublisher::resendsWhatTheBrokerDidNotAcknowledge() {
    // The broker takes readings and goes away before acknowledging them: they were never
    // confirmed, so they are sent again once it is back, before anything newer, and until then
    // they count as queued.
    ForgetfulBroker broker;
    QVERIFY(broker.port() != 0);
    MqttPublisher publisher(options(broker.port()), clock);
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
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.figures().connected, kWaitMs);
    QVERIFY(advanceUntil(clock, [&] { return publisher.figures().connected; }));
    QCOMPARE(broker.connections(), 2);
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
    // libmosquitto sends the unacknowledged readings again by itself once reconnected: a queued
    // reading handed over at the connection could overtake them, and one sent again by the
    // publisher too would arrive twice. Readings the broker never saw wait until the resent
    // ones are acknowledged.
    ForgetfulBroker broker;
    QVERIFY(broker.port() != 0);
    MqttPublisher publisher(options(broker.port()), clock);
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
    QVERIFY(advanceUntil(clock, [&] { return publisher.figures().connected; }));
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
    QVERIFY(advanceUntil(clock, [&] { return publisher.figures().published == 10; }));
    QCOMPARE(broker.connections(), 3);
    publish(10, 12);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.figures().published, qint64(12), kWaitMs);
    QCOMPARE(onConnection(3), numbered(0, 12));
    QCOMPARE(publisher.figures().queued, qint64(0));
}

// Stopping while the broker acknowledges nothing: at the deadline, to the millisecond, the
// unacknowledged readings count as dropped, and the final status is still published before the
// disconnect (which makes a broker drop the will that would have said it).
void tst_MqttPublisher::finalStatusGoesOutWhenTheDeadlinePasses() {
    ForgetfulBroker broker;
    QVERIFY(broker.port() != 0);
    MqttPublisher publisher(options(broker.port()), clock);
    QVERIFY(publisher.start("offline", nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);
    publisher.setStatus("online");
    for (int i = 0; i < 5; ++i)
        publisher.publish("bench/1/temp-ch1", QByteArray::number(i));
    QTRY_COMPARE_WITH_TIMEOUT(broker.received().size(), 6, kWaitMs);

    QSignalSpy finished(&publisher, &MqttPublisher::finished);
    publisher.finish("stopped", 300);
    clock.advance(299);
    QTest::qWait(50);
    QCOMPARE(finished.size(), 0);
    clock.advance(1);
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

    MqttPublisher publisher(options(broker.port(), 50), clock);
    QVERIFY(publisher.start("offline", nullptr));
    for (int i = 0; i < 120; ++i)
        publisher.publish("bench/1/temp-ch1", QByteArray::number(i));
    QCOMPARE(publisher.figures().queued, qint64(50));
    QCOMPARE(publisher.figures().dropped, qint64(70));

    QVERIFY2(broker.start(), broker.log().constData());
    QVERIFY(advanceUntil(clock, [&] { return publisher.figures().published == 50; }));
    QTRY_COMPARE_WITH_TIMEOUT(readings(subscriber).size(), 50, kWaitMs);
    QCOMPARE(readings(subscriber), numbered(70, 120));
}

void tst_MqttPublisher::connectsWithAnMqtt5Session() {
    // MQTT 5, the session kept for sessionExpiryS after a lost connection (so not a clean start),
    // the client id as given.
    ForgetfulBroker broker;
    QVERIFY(broker.port() != 0);
    auto o = options(broker.port());
    o.sessionExpiryS = 900;
    MqttPublisher publisher(o, clock);
    QVERIFY(publisher.start("offline", nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs);
    QCOMPARE(broker.connects().size(), 1);
    const auto c = broker.connects().first();
    QCOMPARE(c.level, 5);
    QVERIFY(!c.cleanStart);
    QCOMPARE(c.sessionExpiryS, qint64(900));
    QCOMPARE(c.keepAliveS, 10);
    QCOMPARE(c.clientId, "tst-publisher");

    // Reconnected: the same session asked for again.
    broker.dropClient();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.figures().connected, kWaitMs);
    QVERIFY(advanceUntil(clock, [&] { return publisher.figures().connected; }));
    QCOMPARE(broker.connects().size(), 2);
    QCOMPARE(broker.connects().last().sessionExpiryS, qint64(900));
    QVERIFY(!broker.connects().last().cleanStart);
}

void tst_MqttPublisher::fallsBackToMqtt311() {
    // A 3.1.1 broker answers MQTT 5 with "unacceptable protocol version": the publisher asks
    // again at once with 3.1.1 (a clean session: 3.1.1 cannot bound one) and stays with it.
    ForgetfulBroker broker;
    QVERIFY(broker.port() != 0);
    broker.setRefusingMqtt5(true);
    broker.setAcknowledging(true);
    MqttPublisher publisher(options(broker.port()), clock);
    QSignalSpy told(&publisher, &MqttPublisher::told);
    QVERIFY(publisher.start("offline", nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.figures().connected, kWaitMs); // no clock moved
    QCOMPARE(publisher.protocolLevel(), 4);
    QCOMPARE(broker.connects().size(), 2);
    QCOMPARE(broker.connects().at(0).level, 5);
    QCOMPARE(broker.connects().at(1).level, 4);
    QVERIFY(broker.connects().at(1).cleanStart);
    QCOMPARE(broker.connects().at(1).clientId, "tst-publisher");
    publisher.publish("bench/1/temp-ch1", "1");
    QTRY_COMPARE_WITH_TIMEOUT(publisher.figures().published, qint64(1), kWaitMs);

    broker.dropClient();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.figures().connected, kWaitMs);
    QVERIFY(advanceUntil(clock, [&] { return publisher.figures().connected; }));
    QCOMPARE(broker.connects().size(), 3);
    QCOMPARE(broker.connects().last().level, 4);
    QVERIFY2(told.isEmpty(), qPrintable(allTold(told)));
}

void tst_MqttPublisher::refusedPublishesAreCountedAndToldOncePerTopic() {
    // mosquitto with an ACL that lets anonymous clients write the status and station 1's topics
    // only: under MQTT 5 its PUBACK says "Not authorized" for station 2's.
    QTemporaryDir dir;
    QFile acl(dir.filePath("acl"));
    QVERIFY(acl.open(QIODevice::WriteOnly));
    acl.write("topic readwrite bench/status\ntopic readwrite bench/1/#\n");
    acl.close();
    Broker real("allow_anonymous true\nmax_queued_messages 1000\nacl_file " +
                acl.fileName().toUtf8() + "\n");
    QVERIFY2(real.start(), real.log().constData());
    MqttPublisher publisher(options(real.port()), clock);
    QSignalSpy told(&publisher, &MqttPublisher::told);
    QVERIFY(publisher.start("offline", nullptr));
    publisher.setStatus("online");
    for (int i = 0; i < 6; ++i)
        publisher.publish(QString("bench/%1/temp-ch1").arg(1 + i % 2), QByteArray::number(i));
    publisher.publish("bench/2/temp-ch2", "6");
    QTRY_COMPARE_WITH_TIMEOUT(publisher.figures().published + publisher.figures().refused,
                              qint64(7), kWaitMs);
    QCOMPARE(publisher.figures().published, qint64(3));
    QCOMPARE(publisher.figures().refused, qint64(4));
    QCOMPARE(publisher.figures().queued, qint64(0));
    QCOMPARE(told.size(), 2);
    QVERIFY2(toldWith(told, "refused the publish to bench/2/temp-ch1: Not authorized (reason "
                            "code 0x87)") == 1,
             qPrintable(allTold(told)));
    QCOMPARE(toldWith(told, "bench/2/temp-ch2"), 1);
    QVERIFY(publisher.figures().connected);
}

void tst_MqttPublisher::sessionTakenOverIsTold() {
    // A second client with the same id: mosquitto 2.0.11 closes the first one's connection
    // without a word and hands the session to the newcomer, and the two take turns. Each is told
    // once, after three such closes, and waits its longest delay from then on.
    Broker broker("allow_anonymous true\nlog_dest stderr\n");
    QVERIFY2(broker.start(), broker.log().constData());
    auto o = options(broker.port());
    o.retryMaxS = 8;
    MqttPublisher first(o, clock);
    QSignalSpy toldFirst(&first, &MqttPublisher::told);
    QVERIFY(first.start("offline", nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(first.figures().connected, kWaitMs);
    MqttPublisher second(o, clock);
    QSignalSpy toldSecond(&second, &MqttPublisher::told);
    QVERIFY(second.start("offline", nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(second.figures().connected, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!first.figures().connected, kWaitMs);

    const QString told = "most likely another MQTT client with the client id \"tst-publisher\" "
                         "is connected and takes the session over";
    QVERIFY(advanceUntil(
        clock, [&] { return toldWith(toldFirst, told) == 1 && toldWith(toldSecond, told) == 1; }));
    QVERIFY2(toldWith(toldFirst, "again only every 8 s") == 1, qPrintable(allTold(toldFirst)));
    const auto connections = [&] { return broker.log().count("already connected"); };
    const int before = connections();
    letPass(clock, 24);
    QVERIFY2(connections() - before <= 6, qPrintable(QString::number(connections() - before)));
    QCOMPARE(toldFirst.size(), 1);
    QCOMPARE(toldSecond.size(), 1);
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
                                    << "Not authorized (user alice)";
    QTest::newRow("user without password") << "alice"
                                           << "-"
                                           << "Not authorized (user alice)";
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
    MqttPublisher publisher(o, clock);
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
    QVERIFY2(toldWith(spy, told) == 1, qPrintable(allTold(spy)));
    // It keeps trying, and tells the same refusal once in the outage.
    QVERIFY(advanceUntil(clock,
                         [&] { return real.log().count("New connection from 127.0.0.1") >= 3; }));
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
    QTest::newRow("certificate of another CA")
        << "other-server.crt"
        << "ca.crt" << true << "unable to get local issuer certificate";
    QTest::newRow("system CAs do not know the test CA")
        << "server.crt"
        << "" << true << "self-signed certificate in certificate chain";
    QTest::newRow("expired certificate") << "expired-server.crt"
                                         << "ca.crt" << true << "certificate has expired";
    QTest::newRow("certificate for another host") << "elsewhere-server.crt"
                                                  << "ca.crt" << true << "hostname mismatch";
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
    const auto file = [&](const QString& name) { return pkiFile(name).toUtf8(); };
    Broker broker("log_dest stderr\nallow_anonymous true\nrequire_certificate true\ncafile " +
                  file("ca.crt") + "\ncertfile " + file(serverCert) + "\nkeyfile " +
                  file("server.key") + "\n");
    QVERIFY2(broker.start(), broker.log().constData());

    auto o = options(broker.port());
    o.target.tls = true;
    o.tls.caFile = ca.isEmpty() ? QString() : pkiFile(ca);
    if (clientCert) {
        o.tls.certFile = pkiFile("client.crt");
        o.tls.keyFile = pkiFile("client.key");
    }
    MqttPublisher publisher(o, clock);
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
    QVERIFY2(toldWith(spy, told) == 1, qPrintable(allTold(spy)));
    // Tried again and again (a loop that gave up would leave the log as it is), never connected,
    // the same failure told once.
    const auto attempts = [&] { return broker.log().count("New connection from 127.0.0.1"); };
    QVERIFY(advanceUntil(clock, [&] { return attempts() >= 3; }));
    QVERIFY(!publisher.figures().connected);
    QVERIFY2(spy.size() == 1, qPrintable(allTold(spy)));
}

void tst_MqttPublisher::tlsFilesAreCheckedAtStart_data() {
    QTest::addColumn<QString>("ca");
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("error"); // empty: starts

    QTest::newRow("fit") << "ca.crt"
                         << "client.crt"
                         << "client.key"
                         << "";
    QTest::newRow("key of another certificate")
        << "ca.crt"
        << "client.crt"
        << "server.key"
        << "server.key is not the key of the certificate in --mqtt-cert";
    QTest::newRow("key with a passphrase") << "ca.crt"
                                           << "client.crt"
                                           << "client-passphrase.key"
                                           << "the key has a passphrase";
    QTest::newRow("expired certificate") << "ca.crt"
                                         << "expired-client.crt"
                                         << "client.key"
                                         << "the certificate expired on Jan  2 00:00:00 2020 GMT";
    QTest::newRow("a key for a certificate") << "ca.crt"
                                             << "client.key"
                                             << "client.key"
                                             << "--mqtt-cert";
    QTest::newRow("CA file without a certificate") << "ca.key"
                                                   << "client.crt"
                                                   << "client.key"
                                                   << "--mqtt-ca";
}

void tst_MqttPublisher::tlsFilesAreCheckedAtStart() {
    QFETCH(QString, ca);
    QFETCH(QString, cert);
    QFETCH(QString, key);
    QFETCH(QString, error);
    auto o = options(freeLoopbackPort());
    o.target.tls = true;
    o.tls = {pkiFile(ca), pkiFile(cert), pkiFile(key)};
    MqttPublisher publisher(o, clock);
    QString why;
    QCOMPARE(publisher.start("offline", &why), error.isEmpty());
    QVERIFY2(why.contains(error), qPrintable(why));
}

void tst_MqttPublisher::silentBrokerIsToldOncePerOutage() {
    ForgetfulBroker broker;
    QVERIFY(broker.port() != 0);
    broker.setAcknowledging(true);
    broker.setAnsweringConnect(false);
    auto o = options(broker.port());
    o.answerMs = 1500;
    o.keepAliveS = 5; // a CONNECT unanswered for this long is given up and made again
    MqttPublisher publisher(o, clock);
    QSignalSpy spy(&publisher, &MqttPublisher::told);
    QVERIFY(publisher.start("offline", nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(broker.connections(), 1, kWaitMs);
    clock.advance(1499);
    QTest::qWait(50);
    QCOMPARE(spy.size(), 0);
    clock.advance(1);
    QCOMPARE(toldWith(spy, "has not accepted the connection within 1.5 s"), 1);
    // The CONNECT is given up after 5 s, made again 1 s later: nothing more is told.
    clock.advance(5000 - 1500 + 999);
    QTest::qWait(50);
    QCOMPARE(broker.connections(), 1);
    clock.advance(1);
    QTRY_COMPARE_WITH_TIMEOUT(broker.connections(), 2, kWaitMs);
    QCOMPARE(spy.size(), 1);

    broker.setAnsweringConnect(true);
    QVERIFY(advanceUntil(clock, [&] { return publisher.figures().connected; }));
    QCOMPARE(toldWith(spy, "connected to the MQTT broker 127.0.0.1:"), 1);

    // The next outage is told again.
    broker.setAnsweringConnect(false);
    broker.dropClient();
    QVERIFY(
        advanceUntil(clock, [&] { return toldWith(spy, "has not accepted the connection") == 2; }));
    QCOMPARE(spy.size(), 3);
}

void tst_MqttPublisher::announcesOnEveryConnection() {
    // Retained announcements go out before the status and the readings, on each connection.
    ForgetfulBroker broker;
    QVERIFY(broker.port() != 0);
    broker.setAcknowledging(true);
    MqttPublisher publisher(options(broker.port()), clock);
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
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.figures().connected, kWaitMs);
    QVERIFY(advanceUntil(clock, [&] { return topicsOn(2).size() == 3; }));
    QCOMPARE(topicsOn(2), first.mid(0, 3));
    QCOMPARE(broker.received().first().payload, "{\"a\":1}");
}

QTEST_GUILESS_MAIN(tst_MqttPublisher)
#include "tst_mqttpublisher.moc"
