// The service's addresses: mqtt://HOST:PORT/PREFIX and the metrics endpoint's HOST:PORT.
#include "client/stationlist.h"
#include "serve/listenaddress.h"
#include "serve/mqtttarget.h"

#include <QTest>

// Checks three text parsers, parseMqttTarget, parseListenAddress and parseStationList, against
// tables of accepted and refused input. Qt Test calls a slot once for each row its _data slot
// adds, and the row name tells which case failed. The parsers share one contract: the result is
// empty on refusal, and the error text then has to quote the input, so a user sees which argument
// was wrong. Accepted rows go on to compare the parsed parts.
class tst_ServeAddresses : public QObject {
    Q_OBJECT
private slots:
    void mqtt_data();
    void mqtt();
    void listen_data();
    void listen();
    void stations_data();
    void stations();
};

// Refused rows carry an empty host, port 0 and an empty prefix only to fill the columns; mqtt()
// returns before it fetches them.
void tst_ServeAddresses::mqtt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("full") << "mqtt://127.0.0.1:1884/plant/line1" << true << "127.0.0.1" << 1884
                          << "plant/line1";
    // With nothing after the host, the port falls back to 1883 and the prefix to mk64d.
    QTest::newRow("default port and prefix")
        << "mqtt://broker" << true << "broker" << 1883 << "mk64d";
    // The closing slash is dropped; kept, it would put an empty level into topics built on the
    // prefix.
    QTest::newRow("trailing slash") << "mqtt://broker:1/bench/" << true << "broker" << 1 << "bench";
    QTest::newRow("IPv6") << "mqtt://[::1]:1883/x" << true << "::1" << 1883 << "x";
    QTest::newRow("other scheme") << "http://broker/x" << false << "" << 0 << "";
    // In URL syntax this text reads as a scheme named broker, so the host must not be guessed from
    // it.
    QTest::newRow("no scheme") << "broker:1883" << false << "" << 0 << "";
    QTest::newRow("no host") << "mqtt:///x" << false << "" << 0 << "";
    // # and + are wildcards of MQTT subscriptions and are not allowed in a topic that is published
    // to.
    QTest::newRow("wildcard in prefix") << "mqtt://b/a/#" << false << "" << 0 << "";
    QTest::newRow("plus in prefix") << "mqtt://b/a/+/c" << false << "" << 0 << "";
    QTest::newRow("query") << "mqtt://b/x?retain=0" << false << "" << 0 << "";
    // Cut to 16 bits, 70000 would become 4464, a valid port nobody asked for.
    QTest::newRow("port too big") << "mqtt://b:70000/x" << false << "" << 0 << "";
}

void tst_ServeAddresses::mqtt() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QString error;
    const auto target = parseMqttTarget(text, &error);
    QCOMPARE(target.has_value(), ok);
    if (!ok) {
        QVERIFY(error.contains(text));
        return;
    }
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, prefix);
    QCOMPARE(target->host, host);
    QCOMPARE(target->port, port);
    QCOMPARE(target->prefix, prefix);
}

void tst_ServeAddresses::listen_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("port alone is loopback") << "9464" << true << "127.0.0.1" << 9464;
    QTest::newRow("host and port") << "0.0.0.0:9464" << true << "0.0.0.0" << 9464;
    QTest::newRow("empty host refused") << ":9464" << false << "" << 0;
    QTest::newRow("localhost") << "localhost:1" << true << "127.0.0.1" << 1;
    QTest::newRow("IPv6") << "[::1]:9464" << true << "::1" << 9464;
    // Without brackets the text is itself a whole IPv6 address, with 9464 as its last group, so
    // the port cannot be told apart.
    QTest::newRow("IPv6 without brackets") << "::1:9464" << false << "" << 0;
    QTest::newRow("name") << "example:9464" << false << "" << 0;
    QTest::newRow("no port") << "127.0.0.1:" << false << "" << 0;
    QTest::newRow("port too big") << "127.0.0.1:65536" << false << "" << 0;
    // Unlike an MQTT target's port, 0 has a use here: the system picks a free port at bind.
    QTest::newRow("port 0 chooses") << "127.0.0.1:0" << true << "127.0.0.1" << 0;
}

void tst_ServeAddresses::listen() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QString error;
    const auto address = parseListenAddress(text, &error);
    QCOMPARE(address.has_value(), ok);
    if (!ok) {
        QVERIFY(error.contains(text));
        return;
    }
    QFETCH(QString, host);
    QFETCH(int, port);
    QCOMPARE(address->host.toString(), host);
    QCOMPARE(int(address->port), port);
}

void tst_ServeAddresses::stations_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("expected"); // empty: refused
    QTest::addColumn<int>("highest");

    QTest::newRow("one") << "17" << QList<int>{17} << 247;
    QTest::newRow("list in the order given") << "3,1,2" << QList<int>{3, 1, 2} << 247;
    QTest::newRow("range") << "5-8" << QList<int>{5, 6, 7, 8} << 247;
    // 6 already came with the range 5-8, so it is not added again and the station is polled once
    // per cycle.
    QTest::newRow("mixed, each once") << "1,2,5-8,6" << QList<int>{1, 2, 5, 6, 7, 8} << 247;
    QTest::newRow("whole bus") << "1-247" << [] {
        QList<int> all;
        for (int i = 1; i <= 247; ++i)
            all << i;
        return all;
    }() << 247;
    // Address 0 is the Modbus broadcast, which no station answers; one bad item refuses the whole
    // list, the valid 1 included.
    QTest::newRow("broadcast refused") << "0,1" << QList<int>{} << 247;
    QTest::newRow("above 247") << "248" << QList<int>{} << 247;
    QTest::newRow("downward range") << "8-5" << QList<int>{} << 247;
    QTest::newRow("empty item") << "1,,2" << QList<int>{} << 247;
    QTest::newRow("word") << "one" << QList<int>{} << 247;
    QTest::newRow("double dash") << "1-2-3" << QList<int>{} << 247;
    // Modbus TCP unit ids.
    QTest::newRow("unit ids up to 255")
        << "1,250-255" << QList<int>{1, 250, 251, 252, 253, 254, 255} << 255;
    QTest::newRow("above 255") << "256" << QList<int>{} << 255;
}

void tst_ServeAddresses::stations() {
    QFETCH(QString, text);
    QFETCH(QList<int>, expected);
    QFETCH(int, highest);
    QString error;
    const auto stations = parseStationList(text, &error, highest);
    // An empty list can stand for refusal because no accepted row expects one.
    if (expected.isEmpty()) {
        QVERIFY(!stations);
        QVERIFY(error.contains(text));
    } else {
        QVERIFY2(stations, qPrintable(error));
        QCOMPARE(*stations, expected);
    }
}

QTEST_GUILESS_MAIN(tst_ServeAddresses)
#include "tst_serveaddresses.moc"
