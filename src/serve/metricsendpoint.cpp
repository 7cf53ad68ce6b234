/*
 * Serves one path, /metrics, by calling `exposition` afresh for each request that matches; other
 * paths get 404 without calling it.
 */
#include "serve/metricsendpoint.h"

#include <utility>

MetricsEndpoint::MetricsEndpoint(std::function<QByteArray()> exposition, TimerFactory& timers,
                                 const HttpLimits& limits, QObject* parent)
    : QObject(parent), exposition(std::move(exposition)),
      server([this](const HttpRequestHead& head) { return answer(head); }, timers, limits) {}

HttpResponse MetricsEndpoint::answer(const HttpRequestHead& head) const {
    // The path comes without its query, so "/metrics?x=1" matches as well.
    if (head.path != "/metrics")
        return HttpResponse::error(404);
    HttpResponse response;
    response.contentType = "text/plain; version=0.0.4; charset=utf-8";
    response.body = exposition();
    return response;
}

quint16 MetricsEndpoint::listen(const ListenAddress& address, QString* error) {
    // Zero means failure even when port 0 was asked for, since success then returns the port
    // chosen.
    const quint16 port = server.listen(address.host, address.port);
    if (port == 0 && error)
        *error = u"cannot listen on %1:%2: %3"_qs.arg(
            address.host.toString(), QString::number(address.port), server.errorString());
    return port;
}
