#pragma once

#include "serve/listenaddress.h"

#include <QByteArray>
#include <QHttpServer>
#include <QObject>
#include <QString>

#include <functional>

// The HTTP endpoint /metrics that serves the text exposition made at each scrape.
class MetricsEndpoint : public QObject {
    Q_OBJECT
public:
    explicit MetricsEndpoint(std::function<QByteArray()> exposition, QObject* parent = nullptr);

    // The port it listens on (the one chosen for port 0), or 0 with the reason in `error`.
    quint16 listen(const ListenAddress& address, QString* error);

private:
    std::function<QByteArray()> exposition;
    QHttpServer server;
};
