#include "serve/servecommand.h"

#include "master/registernames.h"
#include "serve/descriptorlimit.h"
#include "serve/hadiscovery.h"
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
#include <QFile>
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

// The broker's side of --mqtt: login, TLS files and discovery prefix, each checked before
// anything is polled. Nothing, with the reason, for a bad combination or a file that cannot
// be read.
struct MqttSettings {
    MqttLogin login;
    MqttPublisher::Tls tls;
    std::optional<QString> haPrefix; // with --ha-discovery
};

std::optional<MqttSettings> mqttSettings(const QCommandLineParser& parser,
                                         const std::optional<MqttTarget>& target, QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<MqttSettings> {
        *error = why;
        return std::nullopt;
    };
    const QStringList brokerOptions{"mqtt-password-file", "mqtt-ca",      "mqtt-cert",
                                    "mqtt-key",           "ha-discovery", "ha-prefix"};
    if (!target) {
        for (const auto& name : brokerOptions)
            if (parser.isSet(name))
                return fail(u"--%1 needs --mqtt URL"_qs.arg(name));
        return MqttSettings{};
    }
    MqttSettings settings;
    std::optional<QByteArray> environment;
    if (qEnvironmentVariableIsSet(kMqttPasswordVariable))
        environment = qgetenv(kMqttPasswordVariable);
    const auto login = mqttLogin(*target, parser.value("mqtt-password-file"), environment, error,
                                 qEnvironmentVariable("CREDENTIALS_DIRECTORY"));
    if (!login)
        return std::nullopt;
    settings.login = *login;

    for (const char* name : {"mqtt-ca", "mqtt-cert", "mqtt-key"}) {
        if (!parser.isSet(name))
            continue;
        if (!target->tls)
            return fail(u"--%1 needs an mqtts:// address (TLS)"_qs.arg(QLatin1String(name)));
        QFile file(parser.value(name));
        if (!file.open(QIODevice::ReadOnly))
            return fail(
                u"--%1 %2: %3"_qs.arg(QLatin1String(name), file.fileName(), file.errorString()));
    }
    if (parser.isSet("mqtt-cert") != parser.isSet("mqtt-key"))
        return fail(
            u"--mqtt-cert and --mqtt-key go together (a client certificate and its key)"_qs);
    settings.tls = {parser.value("mqtt-ca"), parser.value("mqtt-cert"), parser.value("mqtt-key")};

    if (parser.isSet("ha-prefix") && !parser.isSet("ha-discovery"))
        return fail(u"--ha-prefix needs --ha-discovery"_qs);
    if (parser.isSet("ha-discovery")) {
        QString prefix = parser.value("ha-prefix");
        while (prefix.endsWith(u'/'))
            prefix.chop(1);
        if (const QString problem = mqttPrefixProblem(prefix); !problem.isEmpty())
            return fail(u"--ha-prefix \"%1\": %2"_qs.arg(prefix, problem));
        settings.haPrefix = prefix;
    }
    return settings;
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
    const auto broker = mqttSettings(parser, target, &error);
    if (!broker)
        return usage(error);

    // Soft descriptor limit up to the hard one; HTTP clients leave a reserve for the reopen.
    const int httpConnections = DescriptorLimit::raise().httpConnections();
    Transport& transport = *line.transport;
    ServeMetrics metrics(transport.name());
    std::unique_ptr<MetricsEndpoint> endpoint;
    if (listen) {
        endpoint =
            std::make_unique<MetricsEndpoint>([&metrics] { return metrics.exposition(); }, timers,
                                              HttpLimits{.maxConnections = httpConnections});
        const quint16 port = endpoint->listen(*listen, &error);
        if (port == 0)
            return usage(error);
        // A port the system chose is of use only once told.
        if (listen->port == 0)
            err << "mk64d serve: /metrics on "
                << (listen->host.protocol() == QAbstractSocket::IPv6Protocol
                        ? u'[' + listen->host.toString() + u']'
                        : listen->host.toString())
                << ':' << port << Qt::endl;
    }
    std::unique_ptr<MqttPublisher> publisher;
    if (target) {
        MqttPublisher::Options options;
        options.target = *target;
        options.login = broker->login;
        options.tls = broker->tls;
        options.clientId = parser.isSet("client-id")
                               ? parser.value("client-id")
                               : defaultMqttClientId(QHostInfo::localHostName(), transport.name());
        options.queueLimit = queueLimit;
        options.stationAvailability = broker->haPrefix.has_value();
        publisher = std::make_unique<MqttPublisher>(options, timers);
        QObject::connect(publisher.get(), &MqttPublisher::told, [&err](const QString& text) {
            err << "mk64d serve: " << text << Qt::endl;
        });
        if (broker->haPrefix)
            publisher->setAnnouncements(haDiscoveryConfigs(
                {*broker->haPrefix, target->prefix, plan.stations, plan.names, plan.intervalMs,
                 u"mk64d-serve "_qs + QCoreApplication::applicationVersion()}));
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
