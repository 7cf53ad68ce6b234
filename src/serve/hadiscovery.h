#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// What the service announces to Home Assistant's MQTT discovery.
struct HaDiscoveryPlan {
    QString haPrefix = u"homeassistant"_qs; // the discovery prefix Home Assistant listens on
    QString prefix;                         // the prefix of the readings and of PREFIX/status
    QList<int> stations;
    QList<QString> names; // the registers served
};

// One sensor configuration per station and register, as (topic, JSON payload):
// <ha-prefix>/sensor/<node>/<register>/config with a unique_id made of the line (its prefix),
// the station and the register, the reading's topic as state_topic, availability from
// PREFIX/status, and one device per station. Published retained; nothing removes them.
QList<std::pair<QString, QByteArray>> haDiscoveryConfigs(const HaDiscoveryPlan& plan);

// mk64d_<prefix>_<station>, with every character outside [A-Za-z0-9_-] as '_': the node id
// of the topics and the station's device identifier.
QString haNodeId(const QString& prefix, int station);
