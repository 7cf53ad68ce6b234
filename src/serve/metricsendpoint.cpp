#include "serve/metricsendpoint.h"

#include <QHttpServerResponse>

#include <utility>

MetricsEndpoint::MetricsEndpoint(std::function<QByteArray()> exposition, QObject* parent)
    : QObject(parent), exposition(std::move(exposition)) {
    server.route("/metrics", [this] {
        return QHttpServerResponse("text/plain; version=0.0.4; charset=utf-8", this->exposition());
    });
}

quint16 MetricsEndpoint::listen(const ListenAddress& address, QString* error) {
    const quint16 port = server.listen(address.host, address.port);
    if (port == 0 && error)
        *error = u"cannot listen on %1:%2"_qs.arg(address.host.toString(),
                                                  QString::number(address.port));
    return port;
}
