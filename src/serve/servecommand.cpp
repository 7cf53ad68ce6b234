#include "serve/servecommand.h"

#include "master/registernames.h"
#include "serve/descriptorlimit.h"
#include "serve/listenaddress.h"
#include "serve/metricsendpoint.h"
#include "serve/mqttpublisher.h"
#include "serve/servemetrics.h"
#include "serve/serveservice.h"
#include "serve/stationlist.h"
#include "serve/stationpoller.h"
#include "serve/terminationsignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QHostInfo>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
// What the publisher may take to send its queue and the offline status at the end.
constexpr int kFlushMs = 3000;

qint64 unixMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The readable registers named, `all` for every one; nothing, with the reason, for an
// unknown or write-only name.
std::optional<QList<QString>> registerList(const QStringList& names, QString* error) {
    QList<QString> out;
    for (const auto& name : names) {
        if (name == u"all") {
            for (const auto& reg : registerNames())
                if (reg.readable)
                    out.append(QString::fromUtf8(reg.name.data(), qsizetype(reg.name.size())));
            continue;
        }
        const auto* reg = findRegisterName(name.toStdString());
        if (!reg) {
            *error = u"unknown register '%1'"_qs.arg(name);
            return std::nullopt;
        }
        if (!reg->readable) {
            *error = u"%1 is write only"_qs.arg(name);
            return std::nullopt;
        }
        out.append(name);
    }
    if (out.isEmpty()) {
        *error = u"name the registers to poll, or all"_qs;
        return std::nullopt;
    }
    out.removeIf([&out, seen = QList<QString>()](const QString& name) mutable {
        if (seen.contains(name))
            return true;
        seen.append(name);
        return false;
    });
    return out;
}

} // namespace

int runServe(const QCommandLineParser& parser, const QStringList& names, ServeLine line,
             QTextStream& err, TimerFactory& timers, Clock& clock) {
    const auto usage = [&](const QString& why) {
        err << "mk64d serve: " << why << Qt::endl;
        return kExitUsage;
    };
    QString error;
    const auto registers = registerList(names, &error);
    if (!registers)
        return usage(error);

    PollPlan plan;
    plan.names = *registers;
    if (parser.isSet("addresses")) {
        const auto stations = parseStationList(parser.value("addresses"), &error);
        if (!stations)
            return usage(error);
        plan.stations = *stations;
    } else {
        if (line.address == 0)
            return usage(u"station 0 is the broadcast address; name stations with --addresses"_qs);
        plan.stations = {line.address};
    }
    bool ok = false;
    plan.intervalMs = parser.value("interval").toInt(&ok);
    if (!ok || plan.intervalMs < 0 || plan.intervalMs > 86400000)
        return usage(u"--interval needs a time in ms from 0 to 86400000"_qs);
    const qsizetype queueLimit = parser.value("queue").toLongLong(&ok);
    if (!ok || queueLimit < 1 || queueLimit > 10000000)
        return usage(u"--queue needs a number from 1 to 10000000"_qs);

    std::optional<ListenAddress> listen;
    if (parser.isSet("metrics")) {
        listen = parseListenAddress(parser.value("metrics"), &error);
        if (!listen)
            return usage(error);
    }
    std::optional<MqttTarget> target;
    if (parser.isSet("mqtt")) {
        target = parseMqttTarget(parser.value("mqtt"), &error);
        if (!target)
            return usage(error);
    }
    if (!listen && !target)
        return usage(u"give --metrics HOST:PORT, --mqtt URL or both"_qs);

    // Soft descriptor limit up to the hard one; HTTP clients leave a reserve for the reopen.
    const int httpConnections = DescriptorLimit::raise().httpConnections();
    Transport& transport = *line.transport;
    ServeMetrics metrics(transport.name());
    std::unique_ptr<MetricsEndpoint> endpoint;
    if (listen) {
        endpoint =
            std::make_unique<MetricsEndpoint>([&metrics] { return metrics.exposition(); }, timers,
                                              HttpLimits{.maxConnections = httpConnections});
        if (!endpoint->listen(*listen, &error))
            return usage(error);
    }
    std::unique_ptr<MqttPublisher> publisher;
    if (target) {
        MqttPublisher::Options options;
        options.target = *target;
        options.clientId = parser.isSet("client-id")
                               ? parser.value("client-id")
                               : u"mk64d-serve-%1-%2"_qs.arg(QHostInfo::localHostName())
                                     .arg(QCoreApplication::applicationPid());
        options.queueLimit = queueLimit;
        publisher = std::make_unique<MqttPublisher>(options);
        ServeStatus will;
        will.line = transport.name();
        will.online = false;
        if (!publisher->start(will.json(), &error))
            return usage(error);
    }

    ModbusMaster master(transport, timers, line.master);
    StationPoller poller(transport, master, timers, clock, unixMs, plan);
    ServeService service(poller, metrics, publisher.get(), unixMs);
    qint64 requests = 0;
    qint64 readings = 0;
    QObject::connect(&poller, &StationPoller::requestSent, [&requests] { ++requests; });
    QObject::connect(&poller, &StationPoller::reading, [&readings] { ++readings; });

    TerminationSignals termination;
    QEventLoop loop;
    QObject::connect(&termination, &TerminationSignals::received, &service,
                     [&service] { service.finish(kFlushMs); });
    QObject::connect(&service, &ServeService::finished, &loop, &QEventLoop::quit);
    service.start();
    loop.exec();

    err << "mk64d serve: stopped after " << requests << " requests, " << readings << " readings";
    if (publisher) {
        const auto figures = publisher->figures();
        err << "; MQTT: " << figures.published << " published, " << figures.dropped << " dropped";
    }
    err << Qt::endl;
    return kExitOk;
}
