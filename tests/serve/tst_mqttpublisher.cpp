// The publisher against Debian's mosquitto on a loopback port: order, retained values, the status
// topic, a broker that goes away and comes back, and a queue that is full.
#include "forgetfulbroker.h"
#include "serve/mqttpublisher.h"
#include "servers.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kWaitMs = 20000;

MqttPublisher::Options options(quint16 port, qsizetype limit = 10000) {
    MqttPublisher::Options o;
    o.target = {"127.0.0.1", port, "bench"};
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
    void fullQueueDropsTheOldest();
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

QTEST_GUILESS_MAIN(tst_MqttPublisher)
#include "tst_mqttpublisher.moc"
