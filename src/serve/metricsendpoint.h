#pragma once

#include "serve/httplimits.h"
#include "serve/httpserver.h"
#include "serve/listenaddress.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class TimerFactory;

// The HTTP endpoint /metrics that serves the text exposition made at each scrape, on a small
// bounded HTTP/1.1 server (GET and HEAD; see HttpLimits for what a client may cost).
class MetricsEndpoint : public QObject {
    Q_OBJECT
public:
    MetricsEndpoint(std::function<QByteArray()> exposition, TimerFactory& timers,
                    const HttpLimits& limits = {}, QObject* parent = nullptr);

    // The port it listens on (the one chosen for port 0), or 0 with the reason in `error`.
    quint16 listen(const ListenAddress& address, QString* error);
    qsizetype connectionCount() const { return server.connectionCount(); }

private:
    HttpResponse answer(const HttpRequestHead& head) const;

    std::function<QByteArray()> exposition;
    HttpServer server;
};
