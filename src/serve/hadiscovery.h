#pragma once

#include "serve/servestatus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// What the service announces to Home Assistant's MQTT discovery.
struct HaDiscoveryPlan {
    QString haPrefix = u"homeassistant"_qs; // the discovery prefix Home Assistant listens on
    QString prefix;                         // the prefix of the readings and of PREFIX/status
    QList<int> stations;
    QList<QString> names;    // the registers served
    int intervalMs = 1000;   // of the polling: a value older than a few of them has expired
    QString softwareVersion; // of this program, as the device's sw_version
    QString lineName;        // --line-name: names the node ids in place of the prefix
    bool writes = false;     // the writable settings take commands (--mqtt-writes)
};

// One sensor configuration per station and register, as (topic, JSON payload):
// <ha-prefix>/sensor/<node>/<register>/config with a unique_id made of the line (its prefix),
// the station and the register, the reading's topic as state_topic, expire_after a few polling
// intervals, availability from both the line's status (the service runs and the port is open)
// and the station's own, and one device per station. With `writes`, the offsets served are
// `number` entities and the thermocouple types `select` entities instead, with their command
// topics, and their sensor configurations are emptied (which removes them); without it, the
// other way round. Published retained.
QList<std::pair<QString, QByteArray>> haDiscoveryConfigs(const HaDiscoveryPlan& plan);

// The node id of a station of the plan: of its line name when one was given, else of its prefix.
QString haNodeId(const HaDiscoveryPlan& plan, int station);

// mk64d_<prefix>_<hash>_<station>: the prefix with every character outside [A-Za-z0-9_-] as '_'
// (readable), and the first 8 hex digits of its SHA-1 (so that "plant/line1" and "plant_line1"
// differ): the node id of the topics and the station's device identifier.
QString haNodeId(const QString& prefix, int station);

// PREFIX/<station>/availability, retained: "online" while the station's last request was
// answered, "offline" while it times out, rests, answers with an exception or a bad frame, its
// port is gone, or before it was first asked.
QString stationAvailabilityTopic(const QString& prefix, int station);
QList<std::pair<QString, QByteArray>> stationAvailability(const QString& prefix,
                                                          const ServeStatus& status);
