// Home Assistant's discovery configurations, parsed and checked key by key: topics and ids that
// stay apart for prefixes that read alike, the reading's topic and template, units and classes
// per kind of register, expiry, availability from the line's status and the station's own, and
// one device per station.
#include "serve/hadiscovery.h"
#include "serve/readingjson.h"
#include "serve/servestatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <optional>

namespace {

HaDiscoveryPlan plan() {
    HaDiscoveryPlan p;
    p.prefix = "plant/line 1";
    p.stations = {3, 17};
    p.names = {"temp-ch1", "offset-ch2", "line-speed", "parity"};
    p.softwareVersion = "mk64d-serve 1.2";
    return p;
}

// The configuration of one station and register, parsed; empty when there is none.
QJsonObject config(const QList<std::pair<QString, QByteArray>>& configs, const QString& topic) {
    for (const auto& [t, payload] : configs) {
        if (t == topic) {
            QJsonParseError error;
            const auto doc = QJsonDocument::fromJson(payload, &error);
            // An empty payload is not valid JSON, so asking for the topic of a removed entity
            // aborts the whole run here. Tests that expect a removal have to compare the raw
            // payload instead.
            if (error.error != QJsonParseError::NoError)
                qFatal("%s: %s", qPrintable(topic), qPrintable(error.errorString()));
            return doc.object();
        }
    }
    // Lookups on the empty object give empty strings and zeros rather than failing, so a test
    // should check isEmpty() before it trusts a comparison with an empty value.
    return {};
}

// The configurations that announce an entity: the empty ones remove one.
QList<std::pair<QString, QByteArray>> announced(const HaDiscoveryPlan& p) {
    auto out = haDiscoveryConfigs(p);
    // A writable setting has two entries, one of them empty, so the raw list can be longer than
    // stations times names.
    out.removeIf([](const auto& config) { return config.second.isEmpty(); });
    return out;
}

// The topic is built from the plan's prefix and the fixed word homeassistant. For a plan with a
// line name or another discovery prefix this finds nothing; such tests look up their topics
// themselves.
QJsonObject configOf(const HaDiscoveryPlan& p, int station, const QString& name) {
    return config(haDiscoveryConfigs(p),
                  "homeassistant/sensor/" + haNodeId(p.prefix, station) + "/" + name + "/config");
}

} // namespace

// Each slot builds its own plan and shares no state, so the slots can run alone or in any order.
// Qt Test runs a slot once per row of the _data slot that carries its name.
class tst_HaDiscovery : public QObject {
    Q_OBJECT
private slots:
    void oneConfigPerStationAndRegister();
    void nodeIds_data();
    void nodeIds();
    void prefixesThatReadAlikeStayApart();
    void lineNameNamesTheNodes();
    void sensor_data();
    void sensor();
    void expiresAfterAFewIntervals_data();
    void expiresAfterAFewIntervals();
    void availabilityFromTheLineAndTheStation();
    void stationAvailability_data();
    void stationAvailability();
    void writableSettings_data();
    void writableSettings();
    void otherRegistersStaySensorsWithWrites();
};

void tst_HaDiscovery::oneConfigPerStationAndRegister() {
    auto p = plan();
    // A discovery prefix other than homeassistant shows that the first level of the topic comes
    // from the plan.
    p.haPrefix = "ha";
    const auto configs = announced(p);
    QCOMPARE(configs.size(), 8);
    // The count of eight would also pass with two entries on one topic; the sets fold duplicates,
    // so their sizes prove that topics and ids differ.
    QSet<QString> topics, ids;
    for (const auto& [topic, payload] : configs) {
        topics.insert(topic);
        ids.insert(QJsonDocument::fromJson(payload).object().value("unique_id").toString());
    }
    QCOMPARE(topics.size(), 8);
    QCOMPARE(ids.size(), 8);
    QVERIFY(topics.contains("ha/sensor/mk64d_plant_line_1_0498eb61_17/parity/config"));
    // The same plan gives the same ids on every start: Home Assistant keeps its entities.
    QCOMPARE(announced(p), configs);
}

void tst_HaDiscovery::nodeIds_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("station");
    QTest::addColumn<QString>("node"); // the hash: the first 8 hex digits of SHA-1 (hashlib)

    // This row and the next share the readable part plant_line1. Only the hash, taken over the
    // prefix as written, tells them apart: 10e02e2c against ba47ede1.
    QTest::newRow("slash") << "plant/line1" << 3 << "mk64d_plant_line1_10e02e2c_3";
    QTest::newRow("underscore") << "plant_line1" << 3 << "mk64d_plant_line1_ba47ede1_3";
    // The dot turns into an underscore, while the hyphen and the capital letter stay:
    // plant/Line-1.a reads plant_Line-1_a.
    QTest::newRow("space, dot, capitals")
        << "plant/Line-1.a" << 247 << "mk64d_plant_Line-1_a_c0864c40_247";
}

void tst_HaDiscovery::nodeIds() {
    QFETCH(QString, prefix);
    QFETCH(int, station);
    QFETCH(QString, node);
    // The expected ids are literals, so a change to the hash or to the character mapping fails
    // here. In the field it would give every entity a new id, and Home Assistant would take them
    // for new ones.
    QCOMPARE(haNodeId(prefix, station), node);
}

void tst_HaDiscovery::prefixesThatReadAlikeStayApart() {
    // Two lines whose prefixes map to the same readable text: no topic or id in common, so that
    // neither line's entities take over the other's.
    auto a = plan();
    a.prefix = "plant/line1";
    auto b = plan();
    b.prefix = "plant_line1";
    // A station's four payloads repeat one device identifier, which the set keeps once. That makes
    // 4 topics, 4 ids and 1 identifier, so 9 per station, 18 per line and 36 for both lines if
    // nothing collides.
    QSet<QString> seen;
    for (const auto& p : {a, b}) {
        for (const auto& [topic, payload] : announced(p)) {
            const auto object = QJsonDocument::fromJson(payload).object();
            for (const QString& key : {topic, object.value("unique_id").toString(),
                                       object.value("device")
                                           .toObject()
                                           .value("identifiers")
                                           .toArray()
                                           .at(0)
                                           .toString()})
                seen.insert(key);
        }
    }
    // 8 topics, 8 ids and 2 devices per line
    QCOMPARE(seen.size(), 2 * (8 + 8 + 2));
}

// A line name keeps the ids when the prefix changes; the topics stay the prefix's.
void tst_HaDiscovery::lineNameNamesTheNodes() {
    auto named = plan();
    named.lineName = "hall 2/east";
    // Copied after the line name is set, so the two plans differ in their prefix alone.
    auto moved = named;
    moved.prefix = "plant/line 9";
    // The line name takes the place of the prefix in the node id, hash included, so the expected
    // id comes from the same function given the line name.
    const QString node = haNodeId("hall 2/east", 3);
    QCOMPARE(haNodeId(named, 3), node);
    // Without a line name the node id falls back to the prefix.
    QCOMPARE(haNodeId(plan(), 3), haNodeId("plant/line 1", 3));
    for (const auto& p : {named, moved}) {
        const auto c =
            config(haDiscoveryConfigs(p), "homeassistant/sensor/" + node + "/temp-ch1/config");
        QCOMPARE(c.value("unique_id").toString(), node + "_temp-ch1");
        QCOMPARE(c.value("device").toObject().value("identifiers").toArray().first().toString(),
                 node);
        QCOMPARE(c.value("state_topic").toString(), p.prefix + "/3/temp-ch1");
    }
}

void tst_HaDiscovery::sensor_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");        // empty: no unit_of_measurement
    QTest::addColumn<QString>("deviceClass"); // empty: none
    QTest::addColumn<bool>("measurement");    // state_class measurement (long-term statistics)
    QTest::addColumn<QString>("category");    // entity_category, empty: none

    QTest::newRow("temperature") << "temp-ch1"
                                 << "°C"
                                 << "temperature" << true << "";
    QTest::newRow("board temperature") << "board-temp"
                                       << "°C"
                                       << "temperature" << true << "";
    // An offset is a difference: no temperature class, which would convert it as a temperature.
    QTest::newRow("offset") << "offset-ch2"
                            << "°C"
                            << "" << false << "diagnostic";
    // A unit alone brings neither a device class nor statistics.
    QTest::newRow("line speed") << "line-speed"
                                << "bit/s"
                                << "" << false << "diagnostic";
    // Identifiers and settings have no statistics.
    QTest::newRow("station address") << "station-address"
                                     << ""
                                     << "" << false << "diagnostic";
    QTest::newRow("random id") << "random-id"
                               << ""
                               << "" << false << "diagnostic";
    QTest::newRow("stop bits") << "stop-bits"
                               << ""
                               << "" << false << "diagnostic";
    // The value is text. Home Assistant expects a number from a sensor that has a unit or a state
    // class, so both have to be absent here.
    QTest::newRow("text value") << "parity"
                                << ""
                                << "" << false << "diagnostic";
}

void tst_HaDiscovery::sensor() {
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(QString, deviceClass);
    QFETCH(bool, measurement);
    QFETCH(QString, category);
    auto p = plan();
    p.names = {name};
    const auto c = configOf(p, 17, name);
    QVERIFY(!c.isEmpty());
    QCOMPARE(c.value("name").toString(), name);
    QCOMPARE(c.value("unique_id").toString(), "mk64d_plant_line_1_0498eb61_17_" + name);
    // Comparing with readingTopic() ties the entity to the function that names the topics of
    // readings; if the two drifted apart, the entity would never get a value.
    QCOMPARE(c.value("state_topic").toString(), readingTopic("plant/line 1", {17, name, 0, 0}));
    QCOMPARE(c.value("value_template").toString(), "{{ value_json.value }}");
    // A missing key and an empty string both read as empty here, which is why contains() is
    // checked beside the value.
    const auto optional = [&](const char* key) { return c.value(key).toString(); };
    QCOMPARE(c.contains("unit_of_measurement"), !unit.isEmpty());
    QCOMPARE(optional("unit_of_measurement"), unit);
    QCOMPARE(c.contains("device_class"), !deviceClass.isEmpty());
    QCOMPARE(optional("device_class"), deviceClass);
    QCOMPARE(c.contains("state_class"), measurement);
    if (measurement)
        QCOMPARE(optional("state_class"), "measurement");
    QCOMPARE(optional("entity_category"), category);

    const auto device = c.value("device").toObject();
    QCOMPARE(device.value("manufacturer").toString(), "Veltrano");
    QCOMPARE(device.value("model").toString(), "MK64-D");
    QCOMPARE(device.value("sw_version").toString(), "mk64d-serve 1.2");
    QCOMPARE(device.value("name").toString(), "MK64-D station 17 (plant/line 1)");
    // Home Assistant groups entities by these identifiers. The node id without the register name
    // is the same for all entities of a station, so they form one device.
    QCOMPARE(device.value("identifiers").toArray(), QJsonArray{"mk64d_plant_line_1_0498eb61_17"});
}

void tst_HaDiscovery::expiresAfterAFewIntervals_data() {
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("expireAfterS");

    // Three times zero would expire at once, so the lower bound of 10 s applies.
    QTest::newRow("as fast as the line allows") << 0 << 10;
    QTest::newRow("1 s: at least 10 s") << 1000 << 10;
    QTest::newRow("5 s: three intervals") << 5000 << 15;
    // 3 × 4100 ms is 12.3 s, which becomes 13. Rounding down would give 12, and rounding the
    // interval up before multiplying would give 15.
    QTest::newRow("rounded up to a second") << 4100 << 13;
    QTest::newRow("a minute") << 60000 << 180;
    // 3 × 86400000 is 259200000 ms, which still fits a 32-bit int.
    QTest::newRow("a day") << 86400000 << 259200;
}

void tst_HaDiscovery::expiresAfterAFewIntervals() {
    QFETCH(int, intervalMs);
    QFETCH(int, expireAfterS);
    auto p = plan();
    p.intervalMs = intervalMs;
    // A missing key reads as -1, which no row expects, so leaving out expire_after fails too.
    QCOMPARE(configOf(p, 3, "temp-ch1").value("expire_after").toInt(-1), expireAfterS);
}

void tst_HaDiscovery::availabilityFromTheLineAndTheStation() {
    // Two entries on two topics (Home Assistant keeps one entry per topic), both needed: the line
    // (the status topic, whose last will says offline) and the station's own topic.
    const auto c = configOf(plan(), 3, "temp-ch1");
    // With "all", Home Assistant shows the entity as available only while both topics say so; one
    // of them saying offline is enough to take it away.
    QCOMPARE(c.value("availability_mode").toString(), "all");
    const auto availability = c.value("availability").toArray();
    QCOMPARE(availability.size(), 2);
    const auto line = availability.at(0).toObject();
    const auto station = availability.at(1).toObject();
    QCOMPARE(line.value("topic").toString(), "plant/line 1/status");
    QCOMPARE(station.value("topic").toString(), stationAvailabilityTopic("plant/line 1", 3));
    QCOMPARE(stationAvailabilityTopic("plant/line 1", 3), "plant/line 1/3/availability");
    QVERIFY(!station.contains("value_template")); // the payload itself
    QCOMPARE(c.value("payload_available").toString(), "online");
    QCOMPARE(c.value("payload_not_available").toString(), "offline");

    // The line's template compares the status's state and port with the words the status uses.
    const QString t = line.value("value_template").toString();
    QVERIFY2(t.contains("value_json.state == 'online'") && t.contains("value_json.port == 'open'"),
             qPrintable(t));
    // The real status is rendered to check the words the template looks for. If the status changed
    // one of them, the template would stop matching and the entities would stay unavailable.
    ServeStatus status;
    status.line = "/dev/ttyUSB0";
    status.portTried = status.portOpen = true;
    auto object = QJsonDocument::fromJson(status.json()).object();
    QCOMPARE(object.value("state").toString(), "online");
    QCOMPARE(object.value("port").toString(), "open");
    // The port is left open, so the state has to turn offline by itself.
    status.online = false;
    object = QJsonDocument::fromJson(status.json()).object();
    QCOMPARE(object.value("state").toString(), "offline");
}

void tst_HaDiscovery::stationAvailability_data() {
    QTest::addColumn<QString>("word"); // of the station in the status
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("answered") << "ok" << true << QByteArray("online");
    QTest::newRow("timed out") << "time-out" << true << QByteArray("offline");
    // The word comes from the code under test, so this row follows it if the word changes.
    QTest::newRow("resting") << restingWord() << true << QByteArray("offline");
    QTest::newRow("exception") << "exception" << true << QByteArray("offline");
    QTest::newRow("bad frame") << "bad-frame" << true << QByteArray("offline");
    QTest::newRow("not asked yet") << "waiting" << true << QByteArray("offline");
    QTest::newRow("port gone") << "port-gone" << false << QByteArray("offline");
    // The station's last word is still ok, yet a closed port overrides it.
    QTest::newRow("answered, port gone since") << "ok" << false << QByteArray("offline");
}

void tst_HaDiscovery::stationAvailability() {
    QFETCH(QString, word);
    QFETCH(bool, portOpen);
    QFETCH(QByteArray, payload);
    ServeStatus status;
    status.portTried = true;
    status.portOpen = portOpen;
    // Station 5 is ok in every row: a fault of station 3 must not take it offline, while a closed
    // port takes both.
    status.stations = {{3, word}, {5, "ok"}};
    // The leading :: is needed, because inside the class the plain name finds the test slot, which
    // takes no arguments.
    const auto out = ::stationAvailability("p", status);
    QCOMPARE(out.size(), 2);
    QCOMPARE(out.at(0).first, "p/3/availability");
    QCOMPARE(out.at(0).second, payload);
    QCOMPARE(out.at(1).second, portOpen ? QByteArray("online") : QByteArray("offline"));
}

void tst_HaDiscovery::writableSettings_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("component");
    QTest::addColumn<QJsonObject>("expected"); // keys of the setting's own

    // In tenths the range runs from -128 to 127. The numbers are compared as doubles, so the
    // payload has to carry -12.8 and 0.1 without rounding errors.
    QTest::newRow("offset: a number in tenths of its range")
        << "offset-ch1"
        << "number"
        << QJsonObject{{"min", -12.8},
                       {"max", 12.7},
                       {"step", 0.1},
                       {"mode", "box"},
                       {"unit_of_measurement", "°C"}};
    // Arrays compare in order, so the options have to come in this sequence.
    QTest::newRow("thermocouple type: a select of the types")
        << "sensor-type-ch2"
        << "select" << QJsonObject{{"options", QJsonArray{"K", "J", "R", "S", "T", "E", "B", "N"}}};
}

void tst_HaDiscovery::writableSettings() {
    QFETCH(QString, name);
    QFETCH(QString, component);
    QFETCH(QJsonObject, expected);
    auto p = plan();
    p.names = {name};
    const QString node = haNodeId(p.prefix, 17);
    const QString sensorTopic = "homeassistant/sensor/" + node + "/" + name + "/config";
    const QString settingTopic = "homeassistant/" + component + "/" + node + "/" + name + "/config";
    // Tells a topic that is absent (nullopt) from one with an empty payload, a difference config()
    // cannot show.
    const auto payloadOn = [](const QList<std::pair<QString, QByteArray>>& configs,
                              const QString& topic) -> std::optional<QByteArray> {
        for (const auto& [t, payload] : configs)
            if (t == topic)
                return payload;
        return std::nullopt;
    };

    // Without writes: a sensor, and the setting's entity removed (an empty configuration).
    auto configs = haDiscoveryConfigs(p);
    QCOMPARE(payloadOn(configs, settingTopic), QByteArray());
    QVERIFY(!config(configs, sensorTopic).isEmpty());
    QVERIFY(!config(configs, sensorTopic).contains("command_topic"));

    // With writes the roles swap: the setting's topic carries the configuration and the sensor's
    // gets the empty one, so the register does not appear twice.
    p.writes = true;
    configs = haDiscoveryConfigs(p);
    QCOMPARE(payloadOn(configs, sensorTopic), QByteArray());
    const auto c = config(configs, settingTopic);
    QVERIFY(!c.isEmpty());
    QCOMPARE(c.value("command_topic").toString(), "plant/line 1/17/" + name + "/set");
    QCOMPARE(c.value("state_topic").toString(), readingTopic(p.prefix, {17, name, 0, 0}));
    QCOMPARE(c.value("value_template").toString(), "{{ value_json.value }}");
    QCOMPARE(c.value("unique_id").toString(), node + "_" + name);
    QCOMPARE(c.value("entity_category").toString(), "config");
    // The default of true makes a missing key fail, so retain has to be written out as false. A
    // broker would hand a retained command to the service again on each new subscription and
    // repeat the write.
    QCOMPARE(c.value("retain").toBool(true), false);
    QCOMPARE(c.value("availability").toArray().size(), 2);
    QCOMPARE(c.value("device").toObject().value("identifiers").toArray(), QJsonArray{node});
    // Keys of a sensor alone would make Home Assistant refuse the configuration.
    for (const char* key : {"expire_after", "state_class", "device_class"})
        QVERIFY2(!c.contains(key), key);
    // Just the keys of the row are compared; the common ones are checked above.
    for (const QString& key : expected.keys())
        QCOMPARE(c.value(key), expected.value(key));
}

void tst_HaDiscovery::otherRegistersStaySensorsWithWrites() {
    // The station address and the line settings are written with mk64d write only: a write of
    // one would take the station off the line the service polls.
    auto p = plan();
    p.names = {"temp-ch1", "station-address", "line-speed", "stop-bits", "parity"};
    p.writes = true;
    const auto configs = haDiscoveryConfigs(p);
    // Two stations times five names, counted on the raw list: an additional empty entry for a
    // number or select would raise it above 10.
    QCOMPARE(configs.size(), 10);
    for (const auto& [topic, payload] : configs) {
        QVERIFY2(topic.startsWith("homeassistant/sensor/"), qPrintable(topic));
        // The raw bytes are searched, so the key is found at any depth of the payload.
        QVERIFY2(!payload.contains("command_topic"), qPrintable(topic));
    }
}

// Runs on a QCoreApplication, so the test needs no display. The moc include has to follow because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_HaDiscovery)
#include "tst_hadiscovery.moc"
