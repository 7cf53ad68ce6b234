#pragma once

#include "serve/mqtttarget.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The login the service gives the broker: the user from the address and the password from a
// file (its first line) or the environment, never from a command line.
struct MqttLogin {
    QString user;                       // empty: no login
    std::optional<QByteArray> password; // none: the user alone
};

// The environment variable a password may come in when no file is given.
inline constexpr const char* kMqttPasswordVariable = "MK64D_MQTT_PASSWORD";

// The login for `target`: the password from `passwordFile` when one is named, else from
// `environmentPassword` when that is set. Nothing, with the reason in `error`, when the file
// cannot be read, can be read by other users or holds no password, or there is a password but
// no user in the address.
// `credentialsDirectory`: systemd's $CREDENTIALS_DIRECTORY, if any (see readPasswordFile).
std::optional<MqttLogin> mqttLogin(const MqttTarget& target, const QString& passwordFile,
                                   const std::optional<QByteArray>& environmentPassword,
                                   QString* error, const QString& credentialsDirectory = {});

// The first line of a password file (without its line end), refused when the file's group or
// others may read it, unless it is a systemd credential: a file right in
// `credentialsDirectory`, which the service manager made for this service alone (newer
// systemd gives it mode 0440 with an access list for the service's user).
std::optional<QByteArray> readPasswordFile(const QString& path, QString* error,
                                           const QString& credentialsDirectory = {});
