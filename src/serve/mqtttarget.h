#pragma once

#include <QString>

#include <optional>

// Where readings go: mqtt://HOST[:PORT][/PREFIX]; port 1883 and prefix "mk64d" by default.
struct MqttTarget {
    QString host;
    int port = 1883;
    QString prefix;
};

// The target of an mqtt:// address, or nothing with the reason in `error`.
std::optional<MqttTarget> parseMqttTarget(const QString& text, QString* error);
