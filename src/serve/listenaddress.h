#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

struct ListenAddress {
    QHostAddress host;
    quint16 port = 0;
};

// HOST:PORT, [IPv6]:PORT or PORT alone (then 127.0.0.1); HOST is a numeric address or
// "localhost". Nothing, with the reason in `error`, for anything else.
std::optional<ListenAddress> parseListenAddress(const QString& text, QString* error);
