// Home Assistant's discovery configurations, parsed and checked key by key: topics, ids, the
// reading's topic and template, units and classes per kind of register, availability from the
// status topic, and one device per station.
#include "serve/hadiscovery.h"
#include "serve/readingjson.h"
#include "serve/servestatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

namespace {

HaDiscoveryPlan plan() {
    HaDiscoveryPlan p;
    p.prefix = "plant/line 1";
    p.stations = {3, 17};
    p.names = {"temp-ch1", "offset-ch2", "line-speed", "parity"};
    return p;
}

// The configuration of one station and register, parsed; empty when there is none.
QJsonObject config(const QList<std::pair<QString, QByteArray>>& configs, const QString& topic) {
    for (const auto& [t, payload] : configs) {
        if (t == topic) {
            QJsonParseError error;
            const auto doc = QJsonDocument::fromJson(payload, &error);
            if (error.error != QJsonParseError::NoError)
                qFatal("%s: %s", qPrintable(topic), qPrintable(error.errorString()));
            return doc.object();
        }
    }
    return {};
}

} // namespace

class tst_HaDiscovery : public QObject {
    Q_OBJECT
private slots:
    void oneConfigPerStationAndRegister();
    void sensor_data();
    void sensor();
    void availabilityMatchesTheStatus();
};

void tst_HaDiscovery::oneConfigPerStationAndRegister() {
    auto p = plan();
    p.haPrefix = "ha";
    const auto configs = haDiscoveryConfigs(p);
    QCOMPARE(configs.size(), 8);
    QSet<QString> topics, ids;
    for (const auto& [topic, payload] : configs) {
        topics.insert(topic);
        ids.insert(QJsonDocument::fromJson(payload).object().value("unique_id").toString());
    }
    QCOMPARE(topics.size(), 8);
    QCOMPARE(ids.size(), 8);
    QVERIFY(topics.contains("ha/sensor/mk64d_plant_line_1_17/parity/config"));
    // The same plan gives the same ids on every start: Home Assistant keeps its entities.
    QCOMPARE(haDiscoveryConfigs(p), configs);
    // Another line (prefix) gives other ids for the same station and register.
    auto other = p;
    other.prefix = "plant/line2";
    QVERIFY(config(haDiscoveryConfigs(other), "ha/sensor/mk64d_plant_line2_3/temp-ch1/config")
                .value("unique_id") !=
            config(configs, "ha/sensor/mk64d_plant_line_1_3/temp-ch1/config").value("unique_id"));
    QCOMPARE(haNodeId("plant/Line-1.a", 3), "mk64d_plant_Line-1_a_3");
}

void tst_HaDiscovery::sensor_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");        // empty: no unit_of_measurement
    QTest::addColumn<QString>("deviceClass"); // empty: none
    QTest::addColumn<QString>("stateClass");  // empty: none (a text value)
    QTest::addColumn<QString>("category");    // entity_category, empty: none

    QTest::newRow("temperature") << "temp-ch1"
                                 << "°C"
                                 << "temperature"
                                 << "measurement"
                                 << "";
    // An offset is a difference: no temperature class, which would convert it as a temperature.
    QTest::newRow("offset") << "offset-ch2"
                            << "°C"
                            << ""
                            << "measurement"
                            << "diagnostic";
    QTest::newRow("line speed") << "line-speed"
                                << "bit/s"
                                << ""
                                << "measurement"
                                << "diagnostic";
    QTest::newRow("text value") << "parity"
                                << ""
                                << ""
                                << ""
                                << "diagnostic";
}

void tst_HaDiscovery::sensor() {
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(QString, deviceClass);
    QFETCH(QString, stateClass);
    QFETCH(QString, category);
    const auto c = config(haDiscoveryConfigs(plan()),
                          "homeassistant/sensor/mk64d_plant_line_1_17/" + name + "/config");
    QVERIFY(!c.isEmpty());
    QCOMPARE(c.value("name").toString(), name);
    QCOMPARE(c.value("unique_id").toString(), "mk64d_plant_line_1_17_" + name);
    QCOMPARE(c.value("state_topic").toString(), readingTopic("plant/line 1", {17, name, 0, 0}));
    QCOMPARE(c.value("value_template").toString(), "{{ value_json.value }}");
    const auto optional = [&](const char* key) { return c.value(key).toString(); };
    QCOMPARE(c.contains("unit_of_measurement"), !unit.isEmpty());
    QCOMPARE(optional("unit_of_measurement"), unit);
    QCOMPARE(c.contains("device_class"), !deviceClass.isEmpty());
    QCOMPARE(optional("device_class"), deviceClass);
    QCOMPARE(c.contains("state_class"), !stateClass.isEmpty());
    QCOMPARE(optional("state_class"), stateClass);
    QCOMPARE(optional("entity_category"), category);

    const auto device = c.value("device").toObject();
    QCOMPARE(device.value("model").toString(), "MK64-D");
    QCOMPARE(device.value("name").toString(), "MK64-D station 17 (plant/line 1)");
    QCOMPARE(device.value("identifiers").toArray(), QJsonArray{"mk64d_plant_line_1_17"});
}

void tst_HaDiscovery::availabilityMatchesTheStatus() {
    // The availability entry names the status topic and reads its state, which the service's
    // status and its last will carry as the payloads Home Assistant is told.
    const auto c = config(haDiscoveryConfigs(plan()),
                          "homeassistant/sensor/mk64d_plant_line_1_3/temp-ch1/config");
    const auto availability = c.value("availability").toArray();
    QCOMPARE(availability.size(), 1);
    const auto entry = availability.first().toObject();
    QCOMPARE(entry.value("topic").toString(), "plant/line 1/status");
    QCOMPARE(entry.value("value_template").toString(), "{{ value_json.state }}");
    ServeStatus status;
    status.line = "/dev/ttyUSB0";
    QCOMPARE(QJsonDocument::fromJson(status.json()).object().value("state").toString(),
             c.value("payload_available").toString());
    status.online = false;
    QCOMPARE(QJsonDocument::fromJson(status.json()).object().value("state").toString(),
             c.value("payload_not_available").toString());
}

QTEST_GUILESS_MAIN(tst_HaDiscovery)
#include "tst_hadiscovery.moc"
