#pragma once

#include <QString>

#include <optional>

// Where readings go: mqtt://[USER@]HOST[:PORT][/PREFIX] (port 1883), or mqtts:// for TLS (port
// 8883); prefix "mk64d" by default. The password never comes from the address.
struct MqttTarget {
    QString host;
    int port = 1883;
    QString prefix;
    bool tls = false;
    QString user; // empty: no login
};

// The target of an mqtt:// or mqtts:// address, or nothing with the reason in `error`.
std::optional<MqttTarget> parseMqttTarget(const QString& text, QString* error);

// Why `prefix` cannot begin the topics the service publishes to, or an empty text when it can:
// no wildcards, no control characters (NUL included), not one of the broker's own $ topics.
QString mqttPrefixProblem(const QString& prefix);

// mk64d-serve-<host>-<line>, the same on every start of the service for one line, so that the
// broker resumes its session: characters outside [A-Za-z0-9._-] as '_'.
QString defaultMqttClientId(const QString& host, const QString& line);
