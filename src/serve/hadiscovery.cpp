#include "serve/hadiscovery.h"

#include "serve/readingjson.h"
#include "serve/servereading.h"
#include "serve/serveregister.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool isNumeric(RegisterKind kind) {
    return kind != RegisterKind::Parity && kind != RegisterKind::SensorType;
}

QJsonObject sensorConfig(const HaDiscoveryPlan& plan, int station, const ServeRegister& reg) {
    const QString name = QString::fromLatin1(reg.name);
    const QString node = haNodeId(plan.prefix, station);
    QJsonObject config{
        {"name", name},
        {"unique_id", node + u'_' + name},
        {"state_topic", readingTopic(plan.prefix, {station, name, 0, 0})},
        {"value_template", "{{ value_json.value }}"},
        {"qos", 1},
        // The status topic's state is "online" while the service runs, "offline" after it and
        // as its last will.
        {"availability", QJsonArray{QJsonObject{{"topic", plan.prefix + u"/status"_qs},
                                                {"value_template", "{{ value_json.state }}"}}}},
        {"payload_available", "online"},
        {"payload_not_available", "offline"},
        {"device", QJsonObject{{"name", u"MK64-D station %1 (%2)"_qs.arg(station).arg(plan.prefix)},
                               {"model", "MK64-D"},
                               {"identifiers", QJsonArray{node}}}},
    };
    const RegisterEntry& entry = reg.entry();
    const QString unit = QString::fromUtf8(entry.unit.data(), qsizetype(entry.unit.size()));
    if (!unit.isEmpty())
        config.insert("unit_of_measurement", unit);
    // Offsets are in °C too, but as differences: Home Assistant would convert them as
    // temperatures (to °F, say) and shift them.
    if (entry.kind == RegisterKind::Temperature)
        config.insert("device_class", "temperature");
    else
        config.insert("entity_category", "diagnostic"); // the module's settings and numbers
    if (isNumeric(entry.kind))
        config.insert("state_class", "measurement");
    return config;
}

} // namespace

QString haNodeId(const QString& prefix, int station) {
    QString id = u"mk64d_"_qs + prefix + u'_' + QString::number(station);
    for (QChar& c : id) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                          (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!kept)
            c = u'_';
    }
    return id;
}

QList<std::pair<QString, QByteArray>> haDiscoveryConfigs(const HaDiscoveryPlan& plan) {
    QList<std::pair<QString, QByteArray>> out;
    for (const int station : plan.stations) {
        for (const auto& name : plan.names) {
            const auto* reg = findServeRegister(name);
            if (!reg)
                continue;
            out.append(
                {u"%1/sensor/%2/%3/config"_qs.arg(plan.haPrefix, haNodeId(plan.prefix, station),
                                                  name),
                 QJsonDocument(sensorConfig(plan, station, *reg)).toJson(QJsonDocument::Compact)});
        }
    }
    return out;
}
