#include "serve/hadiscovery.h"

#include "serve/mqttcommands.h"
#include "serve/readingjson.h"
#include "serve/servereading.h"
#include "serve/serveregister.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// The module's maker, as its own software names it.
constexpr const char* kManufacturer = "Veltrano";
// A value not refreshed within this many polling intervals (and this many seconds at least) is
// shown as unavailable.
constexpr int kExpiryIntervals = 3;
constexpr int kExpiryMinS = 10;

int expireAfterS(int intervalMs) {
    const int intervals = (kExpiryIntervals * qint64(intervalMs) + 999) / 1000;
    return std::max(kExpiryMinS, intervals);
}

// What every entity of a station's register has: its ids, state, availability and device.
QJsonObject entityConfig(const HaDiscoveryPlan& plan, int station, const ServeRegister& reg) {
    const QString name = QString::fromLatin1(reg.name);
    const QString node = haNodeId(plan, station);
    return {
        {"name", name},
        {"unique_id", node + u'_' + name},
        {"state_topic", readingTopic(plan.prefix, {station, name, 0, 0})},
        {"value_template", "{{ value_json.value }}"},
        {"qos", 1},
        // Both must say online: the service runs with its port open (the status topic, whose
        // last will says offline), and the station answers.
        {"availability",
         QJsonArray{
             QJsonObject{{"topic", plan.prefix + u"/status"_qs},
                         {"value_template", "{{ 'online' if value_json.state == 'online' and "
                                            "value_json.port == 'open' else 'offline' }}"}},
             QJsonObject{{"topic", stationAvailabilityTopic(plan.prefix, station)}}}},
        {"availability_mode", "all"},
        {"payload_available", "online"},
        {"payload_not_available", "offline"},
        {"device", QJsonObject{{"name", u"MK64-D station %1 (%2)"_qs.arg(station).arg(plan.prefix)},
                               {"manufacturer", kManufacturer},
                               {"model", "MK64-D"},
                               {"sw_version", plan.softwareVersion},
                               {"identifiers", QJsonArray{node}}}},
    };
}

QJsonObject sensorConfig(const HaDiscoveryPlan& plan, int station, const ServeRegister& reg) {
    QJsonObject config = entityConfig(plan, station, reg);
    config.insert("expire_after", expireAfterS(plan.intervalMs));
    const RegisterEntry& entry = reg.entry();
    const QString unit = QString::fromUtf8(entry.unit.data(), qsizetype(entry.unit.size()));
    if (!unit.isEmpty())
        config.insert("unit_of_measurement", unit);
    // Only the temperatures are measured; the rest are settings and numbers of the module, whose
    // long-term statistics would mean nothing. Offsets are in °C too, but as differences: Home
    // Assistant would convert them as temperatures (to °F, say) and shift them.
    if (entry.kind == RegisterKind::Temperature) {
        config.insert("device_class", "temperature");
        config.insert("state_class", "measurement");
    } else {
        config.insert("entity_category", "diagnostic");
    }
    return config;
}

// An offset as a number box in its range and tenths, a thermocouple type as a list of its types;
// Home Assistant publishes the value chosen to the command topic and shows the state topic's.
QJsonObject settingConfig(const HaDiscoveryPlan& plan, int station, const ServeRegister& reg) {
    QJsonObject config = entityConfig(plan, station, reg);
    const RegisterEntry& entry = reg.entry();
    config.insert("command_topic",
                  mqttCommandTopic(plan.prefix, station, QString::fromLatin1(reg.name)));
    config.insert("retain", false);
    config.insert("entity_category", "config");
    if (entry.kind == RegisterKind::Tenths) {
        config.insert("min", entry.low / 10.0);
        config.insert("max", entry.high / 10.0);
        config.insert("step", 0.1);
        config.insert("mode", "box");
        config.insert("unit_of_measurement",
                      QString::fromUtf8(entry.unit.data(), qsizetype(entry.unit.size())));
    } else {
        QJsonArray options;
        for (const auto type : sensorTypeEntries)
            options.append(QString::fromLatin1(type.data(), qsizetype(type.size())));
        config.insert("options", options);
    }
    return config;
}

QString configTopic(const HaDiscoveryPlan& plan, const char* component, int station,
                    const QString& name) {
    return u"%1/%2/%3/%4/config"_qs.arg(plan.haPrefix, QLatin1String(component),
                                        haNodeId(plan, station), name);
}

} // namespace

QString haNodeId(const HaDiscoveryPlan& plan, int station) {
    return haNodeId(plan.lineName.isEmpty() ? plan.prefix : plan.lineName, station);
}

QString haNodeId(const QString& prefix, int station) {
    QString readable = prefix;
    for (QChar& c : readable) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                          (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!kept)
            c = u'_';
    }
    const QByteArray hash =
        QCryptographicHash::hash(prefix.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return u"mk64d_%1_%2_%3"_qs.arg(readable, QString::fromLatin1(hash)).arg(station);
}

QList<std::pair<QString, QByteArray>> haDiscoveryConfigs(const HaDiscoveryPlan& plan) {
    QList<std::pair<QString, QByteArray>> out;
    for (const int station : plan.stations) {
        for (const auto& name : plan.names) {
            const auto* reg = findServeRegister(name);
            if (!reg)
                continue;
            const auto json = [](const QJsonObject& config) {
                return QJsonDocument(config).toJson(QJsonDocument::Compact);
            };
            if (!mqttWritable(name)) {
                out.append({configTopic(plan, "sensor", station, name),
                            json(sensorConfig(plan, station, *reg))});
                continue;
            }
            // An empty configuration removes the entity of the other kind, if there was one.
            const char* setting = reg->entry().kind == RegisterKind::Tenths ? "number" : "select";
            const QString sensorTopic = configTopic(plan, "sensor", station, name);
            const QString settingTopic = configTopic(plan, setting, station, name);
            if (plan.writes) {
                out.append({sensorTopic, QByteArray()});
                out.append({settingTopic, json(settingConfig(plan, station, *reg))});
            } else {
                out.append({settingTopic, QByteArray()});
                out.append({sensorTopic, json(sensorConfig(plan, station, *reg))});
            }
        }
    }
    return out;
}

QString stationAvailabilityTopic(const QString& prefix, int station) {
    return u"%1/%2/availability"_qs.arg(prefix).arg(station);
}

QList<std::pair<QString, QByteArray>> stationAvailability(const QString& prefix,
                                                          const ServeStatus& status) {
    QList<std::pair<QString, QByteArray>> out;
    const bool portOpen = status.online && status.portTried && status.portOpen;
    for (const auto& [station, word] : status.stations) {
        const bool answers = portOpen && word == outcomeWord(RequestOutcome::Answered);
        out.append({stationAvailabilityTopic(prefix, station),
                    answers ? QByteArray("online") : QByteArray("offline")});
    }
    return out;
}
