// A reading as MQTT carries it: the JSON object and its topic.
#include "serve/readingjson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Checks the JSON bytes and topic text built for one reading. Qt Test runs object_data() first,
// then calls object() once per row, which builds a reading from the row, serialises it, parses the
// result back and compares it key by key. The remaining slot calls the helpers directly with fixed
// inputs, without a table.
class tst_ReadingJson : public QObject {
    Q_OBJECT
private slots:
    void object_data();
    void object();
    void topicAndTime();
};

// Each row must stream its values in the order and with the exact types of the columns, since
// QFETCH looks them up by name and type.
void tst_ReadingJson::object_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("word");
    QTest::addColumn<QVariant>("value"); // null QVariant: JSON null with "error": true
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("raw"); // the word as an unsigned number, whatever the value's type

    QTest::newRow("temperature") << "temp-ch1" << 253 << QVariant(25.3) << "°C" << 253;
    QTest::newRow("negative temperature") << "temp-ch2" << -12 << QVariant(-1.2) << "°C" << 65524;
    // The raw word survives even when there is no value: -2048 is expected as 65536 - 2048 =
    // 63488.
    QTest::newRow("error value") << "temp-ch2" << -2048 << QVariant() << "°C" << 63488;
    QTest::newRow("board error value") << "board-temp" << -2048 << QVariant() << "°C" << 63488;
    QTest::newRow("offset") << "offset-ch1" << -128 << QVariant(-12.8) << "°C" << 65408;
    QTest::newRow("line speed") << "line-speed" << 5 << QVariant(9600.0) << "bit/s" << 5;
    QTest::newRow("stop bits") << "stop-bits" << 1 << QVariant(1.5) << "" << 1;
    QTest::newRow("parity") << "parity" << 1 << QVariant("odd") << "" << 1;
    QTest::newRow("sensor type") << "sensor-type-ch2" << 6 << QVariant("B") << "" << 6;
    QTest::newRow("type outside the list") << "sensor-type-ch1" << 8 << QVariant() << "" << 8;
    QTest::newRow("station address") << "station-address" << 247 << QVariant(247.0) << "" << 247;
    QTest::newRow("random number, unsigned")
        << "random-id" << -1 << QVariant(65535.0) << "" << 65535;
}

void tst_ReadingJson::object() {
    QFETCH(QString, name);
    QFETCH(int, word);
    QFETCH(QVariant, value);
    QFETCH(QString, unit);
    QFETCH(int, raw);
    // The narrowing turns a signed table word into its 16-bit pattern, so -12 becomes 65524, while
    // 247 stays as it is.
    const ServeReading reading{17, name, std::uint16_t(std::int16_t(word)), 1798712510123};
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(readingJson(reading, "tcp://10.0.0.5:4001"), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const auto object = doc.object();
    QCOMPARE(object.value("name").toString(), name);
    QCOMPARE(object.value("station").toInt(), 17);
    QCOMPARE(object.value("line").toString(), "tcp://10.0.0.5:4001");
    QCOMPARE(object.value("time").toString(), "2026-12-31T10:21:50.123Z");
    QCOMPARE(object.value("unit").toString(), unit);
    // toInt() gives 0 for a non-number, so the type is checked separately.
    QVERIFY(object.value("raw").isDouble());
    QCOMPARE(object.value("raw").toInt(), raw);
    // A missing key reads as undefined, not null, so "value" must be present even on error.
    if (!value.isValid()) {
        QVERIFY(object.value("value").isNull());
        QCOMPARE(object.value("error").toBool(), true);
    } else {
        QCOMPARE(object.value("value").toVariant(), value);
        QVERIFY(!object.contains("error"));
    }
}

// The text match needs compact JSON, with no space after the colon.
void tst_ReadingJson::topicAndTime() {
    QCOMPARE(readingTopic("plant/line1", {3, "temp-ch1", 0, 0}), "plant/line1/3/temp-ch1");
    QCOMPARE(utcTime(0), "1970-01-01T00:00:00.000Z");
    // The shortest decimal of a tenth, as the line carries it.
    QVERIFY(readingJson({1, "temp-ch1", 253, 0}, "l").contains("\"value\":25.3"));
}

QTEST_GUILESS_MAIN(tst_ReadingJson)
#include "tst_readingjson.moc"
