/*
 * Runs the polling service of one line, from the command line to the closing summary. parseServe
 * turns the options into a ServePlan or the first failure found. runServe then sets up the metrics
 * endpoint and the broker's publisher, connects poller, service and tally, and stays in an event
 * loop until the service reports that it has finished. Failures travel as Result values up to
 * runServe, which prints the reason and returns the code. Polling begins with service.start(),
 * after every step that can still refuse the command.
 */
#include "serve/servecommand.h"

#include "client/commonoptions.h"
#include "client/output.h"
#include "client/readingtally.h"
#include "client/registerlist.h"
#include "client/result.h"
#include "client/stationlist.h"
#include "master/registernames.h"
#include "serve/descriptorlimit.h"
#include "serve/hadiscovery.h"
#include "serve/listenaddress.h"
#include "serve/metricsendpoint.h"
#include "serve/mqttcommands.h"
#include "serve/mqttpublisher.h"
#include "serve/servemetrics.h"
#include "serve/serveoptions.h"
#include "serve/serveservice.h"
#include "serve/stationpoller.h"
#include "serve/terminationsignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QHostInfo>

#include <algorithm>

namespace {

// What the publisher may take to send its queue and the offline status at the end.
constexpr int kFlushMs = 3000;

// Passed as a function to the poller, the service and the commands, so that all three take Unix
// time from the same source.
qint64 unixMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The readable registers named, `all` for every one, each once; a usage failure for an unknown
// or write-only name.
Result<QList<QString>> registerList(const QStringList& names) {
    if (names.isEmpty())
        return usageFailure(u"name the registers to poll, or all"_qs);
    const auto registers = readableRegisters(names);
    if (!registers)
        return registers.failure();
    QList<QString> out;
    for (const RegisterName* reg : *registers)
        out.append(nameOf(*reg));
    return out;
}

// The broker's side of --mqtt: login, TLS files and discovery prefix, each checked before
// anything is polled. A usage failure for a bad combination or a file that cannot be read.
struct MqttSettings {
    MqttLogin login;
    MqttPublisher::Tls tls;
    std::optional<QString> haPrefix; // with --ha-discovery
    // Becomes true only after the login and register checks in mqttSettings. The subscriptions and
    // the MqttCommands object both depend on it.
    bool writes = false;             // --mqtt-writes
};

// Returns the first problem found, so the order of the checks decides which message a user sees.
// `names` must be the resolved register names, not the words typed, because the check for
// --mqtt-writes looks for writable ones among them.
Result<MqttSettings> mqttSettings(const QCommandLineParser& parser,
                                  const std::optional<MqttTarget>& target,
                                  const QList<QString>& names) {
    const auto fail = [](const QString& why) { return usageFailure(why); };
    const QStringList brokerOptions{"mqtt-password-file", "mqtt-ca",   "mqtt-cert",  "mqtt-key",
                                    "ha-discovery",       "ha-prefix", "mqtt-writes"};
    // Without a broker these options would have no effect, so they are refused rather than
    // ignored. isSet tells whether an option was typed; a default value does not count.
    if (!target) {
        for (const auto& name : brokerOptions)
            if (parser.isSet(name))
                return fail(u"--%1 needs --mqtt URL"_qs.arg(name));
        return MqttSettings{};
    }
    MqttSettings settings;
    // The optional keeps a variable that is set but empty apart from one that is not set at all.
    std::optional<QByteArray> environment;
    if (qEnvironmentVariableIsSet(kMqttPasswordVariable))
        environment = qgetenv(kMqttPasswordVariable);
    QString error;
    // systemd names the directory of a service's credentials in CREDENTIALS_DIRECTORY. Outside
    // such a service the variable is normally unset and an empty text is passed.
    const auto login = mqttLogin(*target, parser.value("mqtt-password-file"), environment, &error,
                                 qEnvironmentVariable("CREDENTIALS_DIRECTORY"));
    if (!login)
        return fail(error);
    settings.login = *login;

    for (const char* name : {"mqtt-ca", "mqtt-cert", "mqtt-key"}) {
        if (!parser.isSet(name))
            continue;
        if (!target->tls)
            return fail(u"--%1 needs an mqtts:// address (TLS)"_qs.arg(QLatin1String(name)));
        // Opened only to learn whether the file can be read; it closes again at the end of the
        // pass. What it contains is a question for mqttTlsProblem.
        QFile file(parser.value(name));
        if (!file.open(QIODevice::ReadOnly))
            return fail(
                u"--%1 %2: %3"_qs.arg(QLatin1String(name), file.fileName(), file.errorString()));
    }
    // True when exactly one of the two was given; both or neither pass.
    if (parser.isSet("mqtt-cert") != parser.isSet("mqtt-key"))
        return fail(
            u"--mqtt-cert and --mqtt-key go together (a client certificate and its key)"_qs);
    // Filled by position: CA, certificate, key.
    settings.tls = {parser.value("mqtt-ca"), parser.value("mqtt-cert"), parser.value("mqtt-key")};

    if (parser.isSet("ha-prefix") && !parser.isSet("ha-discovery"))
        return fail(u"--ha-prefix needs --ha-discovery"_qs);
    if (parser.isSet("ha-discovery")) {
        QString prefix = parser.value("ha-prefix");
        // Trailing slashes go, so that joining with another slash makes no empty topic level:
        // "ha//" becomes "ha". A prefix of nothing but slashes ends up empty and is put to
        // mqttPrefixProblem like that.
        while (prefix.endsWith(u'/'))
            prefix.chop(1);
        if (const QString problem = mqttPrefixProblem(prefix); !problem.isEmpty())
            return fail(u"--ha-prefix \"%1\": %2"_qs.arg(prefix, problem));
        settings.haPrefix = prefix;
    }
    // User name and password are both needed, one alone is not enough. A client certificate
    // replaces them, and the check above has already made sure that its key was given too.
    if (parser.isSet("mqtt-writes")) {
        // A broker that lets anyone in would let anyone set the module.
        if ((settings.login.user.isEmpty() || !settings.login.password) &&
            !parser.isSet("mqtt-cert"))
            return fail(u"--mqtt-writes needs a login to the broker: mqtt://USER@HOST/PREFIX "
                        "with --mqtt-password-file FILE (or MK64D_MQTT_PASSWORD), or a client "
                        "certificate (--mqtt-cert, --mqtt-key); on a broker that lets anyone "
                        "in, anyone could set the module's offsets and thermocouple types"_qs);
        // `all` has been expanded by registerList at this point, so it is judged by the registers
        // it stands for.
        if (std::none_of(names.begin(), names.end(), mqttWritable))
            return fail(u"--mqtt-writes needs offset-ch1, offset-ch2, sensor-type-ch1 or "
                        "sensor-type-ch2 among the registers served (their readings are the "
                        "settings' state)"_qs);
        settings.writes = true;
    }
    return settings;
}

// What the service is asked to do, every option checked before anything is polled.
struct ServePlan {
    PollPlan poll;
    // From 1 to 10000000 once parsed; the publisher takes it as its limit.
    qsizetype queueLimit = 0;
    // At least one of `listen` and `target` is set in a plan that parseServe returns. runServe
    // creates the endpoint and the publisher according to them.
    std::optional<ListenAddress> listen;
    std::optional<MqttTarget> target;
    // Keeps its defaults, with no discovery and no writes, when there is no target.
    MqttSettings broker;
};

// `address` is the station of the common --address and counts only when --addresses is not given.
// The registers are resolved first because mqttSettings needs their names at the end.
Result<ServePlan> parseServe(const QCommandLineParser& parser, const QStringList& names,
                             int address) {
    ServePlan plan;
    auto registers = registerList(names);
    if (!registers)
        return registers.failure();
    plan.poll.names = *registers;
    QString error;
    if (parser.isSet("addresses")) {
        // The upper bound for a station address is derived from --port, so the same list can be
        // accepted on one port and refused on another.
        const auto stations = parseStationList(parser.value("addresses"), &error,
                                               highestAddress(parser.value("port")));
        if (!stations)
            return usageFailure(error);
        plan.poll.stations = *stations;
    } else {
        // A Modbus broadcast gets no reply, so polling station 0 could never give a reading.
        if (address == 0)
            return usageFailure(
                u"station 0 is the broadcast address; name stations with --addresses"_qs);
        plan.poll.stations = {address};
    }
    bool ok = false;
    // toInt returns 0 for text that is no number or does not fit, and 0 is a legal interval here:
    // only `ok` tells the two apart. The upper limit is one day, 24 * 3600 * 1000 = 86400000 ms.
    plan.poll.intervalMs = parser.value("interval").toInt(&ok);
    if (!ok || plan.poll.intervalMs < 0 || plan.poll.intervalMs > 86400000)
        return usageFailure(u"--interval needs a time in ms from 0 to 86400000"_qs);
    plan.queueLimit = parser.value("queue").toLongLong(&ok);
    if (!ok || plan.queueLimit < 1 || plan.queueLimit > 10000000)
        return usageFailure(u"--queue needs a number from 1 to 10000000"_qs);
    if (parser.isSet("metrics")) {
        plan.listen = parseListenAddress(parser.value("metrics"), &error);
        if (!plan.listen)
            return usageFailure(error);
    }
    if (parser.isSet("mqtt")) {
        plan.target = parseMqttTarget(parser.value("mqtt"), &error);
        if (!plan.target)
            return usageFailure(error);
    }
    // Without either output the readings would go nowhere.
    if (!plan.listen && !plan.target)
        return usageFailure(u"give --metrics HOST:PORT, --mqtt URL or both"_qs);
    // Called even without a target, because that is the case in which stray broker options are
    // refused.
    auto broker = mqttSettings(parser, plan.target, plan.poll.names);
    if (!broker)
        return broker.failure();
    plan.broker = std::move(*broker);
    return plan;
}

// The /metrics endpoint, listening; a port the system chose is told, as it is of use only then.
Result<std::unique_ptr<MetricsEndpoint>> startEndpoint(const ListenAddress& listen,
                                                       int httpConnections, ServeMetrics& metrics,
                                                       TimerFactory& timers, QTextStream& err) {
    // The callback keeps a reference to `metrics`, which must therefore outlive the endpoint. The
    // text is fetched anew through exposition() at each call.
    auto endpoint =
        std::make_unique<MetricsEndpoint>([&metrics] { return metrics.exposition(); }, timers,
                                          HttpLimits{.maxConnections = httpConnections});
    QString error;
    const quint16 port = endpoint->listen(listen, &error);
    // Port 0 from listen() means failure, whereas port 0 in `listen` asks the system to choose a
    // free one.
    if (port == 0)
        return usageFailure(error);
    // An IPv6 address is put in brackets so that its colons cannot be taken for the one before the
    // port, as in [::1]:9100.
    if (listen.port == 0)
        err << "mk64d serve: /metrics on "
            << (listen.host.protocol() == QAbstractSocket::IPv6Protocol
                    ? u'[' + listen.host.toString() + u']'
                    : listen.host.toString())
            << ':' << port << Qt::endl;
    return Result<std::unique_ptr<MetricsEndpoint>>(std::move(endpoint));
}

// The publisher on its way to the broker, its will the line's offline status.
Result<std::unique_ptr<MqttPublisher>> startPublisher(const QCommandLineParser& parser,
                                                      const ServePlan& plan,
                                                      const QString& lineName, TimerFactory& timers,
                                                      QTextStream& err) {
    MqttPublisher::Options options;
    options.target = *plan.target;
    options.login = plan.broker.login;
    options.tls = plan.broker.tls;
    // A broker drops the older of two connections with the same client id, so services that share
    // a broker need different ones. The default is made from the host's and the line's name.
    options.clientId = parser.isSet("client-id")
                           ? parser.value("client-id")
                           : defaultMqttClientId(QHostInfo::localHostName(), lineName);
    options.queueLimit = plan.queueLimit;
    options.stationAvailability = plan.broker.haPrefix.has_value();
    // Without --mqtt-writes the option is left as it is, and no command topics are requested here.
    if (plan.broker.writes)
        options.subscriptions =
            mqttCommandTopics(plan.target->prefix, plan.poll.stations, plan.poll.names);
    auto publisher = std::make_unique<MqttPublisher>(options, timers);
    // Connected before start(), so that messages from the start itself are printed too. The slot
    // refers to `err`, which must outlive the publisher.
    QObject::connect(publisher.get(), &MqttPublisher::told,
                     [&err](const QString& text) { err << "mk64d serve: " << text << Qt::endl; });
    // The line's name is handed over only if --line-name was typed; a derived name is replaced by
    // an empty text.
    if (plan.broker.haPrefix)
        publisher->setAnnouncements(haDiscoveryConfigs(
            {*plan.broker.haPrefix, plan.target->prefix, plan.poll.stations, plan.poll.names,
             plan.poll.intervalMs, u"mk64d-serve "_qs + QCoreApplication::applicationVersion(),
             parser.isSet("line-name") ? lineName : QString(), plan.broker.writes}));
    // An MQTT client hands its will over while connecting, and the broker publishes it if the
    // connection breaks without a goodbye. The offline status must therefore be complete before
    // start().
    ServeStatus will;
    will.line = lineName;
    will.online = false;
    QString error;
    if (!publisher->start(will.json(), &error))
        return usageFailure(error);
    return Result<std::unique_ptr<MqttPublisher>>(std::move(publisher));
}

} // namespace

// `line` is taken by value and owns the transport, which thus lives until this function returns.
// The other parameters are references that the caller must keep alive for the whole run.
int runServe(const QCommandLineParser& parser, const QStringList& names, ServeLine line,
             QTextStream& err, TimerFactory& timers, Clock& clock, PreciseTimers& precise) {
    const auto fail = [&](const Failure& failure) {
        err << "mk64d serve: " << failure.why << Qt::endl;
        return int(failure.code);
    };
    const auto plan = parseServe(parser, names, line.address);
    if (!plan)
        return fail(plan.failure());
    // Soft descriptor limit up to the hard one; HTTP clients leave a reserve for the reopen.
    const int httpConnections = DescriptorLimit::raise().httpConnections();
    Transport& transport = *line.transport;
    // The variable hides the function of the same name from its own declaration on, hence the
    // leading colons.
    const auto lineName = ::lineName(parser, transport.name());
    if (!lineName)
        return fail(lineName.failure());
    // Declared before the endpoint, whose callback refers to it, so that it is destroyed after it.
    ServeMetrics metrics(*lineName);
    std::unique_ptr<MetricsEndpoint> endpoint;
    if (plan->listen) {
        auto started = startEndpoint(*plan->listen, httpConnections, metrics, timers, err);
        if (!started)
            return fail(started.failure());
        endpoint = std::move(*started);
    }
    // Stays null without --mqtt, and the service is then given a null pointer.
    std::unique_ptr<MqttPublisher> publisher;
    if (plan->target) {
        auto started = startPublisher(parser, *plan, *lineName, timers, err);
        if (!started)
            return fail(started.failure());
        publisher = std::move(*started);
    }

    // Until SIGTERM or SIGINT, which let the publisher send its queue and the offline status.
    ModbusMaster master(transport, timers, precise, line.master);
    // The poller is given the master and the service the poller. Locals are destroyed in reverse,
    // so the user of each goes before what it uses.
    StationPoller poller(transport, master, timers, clock, unixMs, plan->poll);
    ServeService service(poller, metrics, publisher.get(), unixMs);
    std::unique_ptr<MqttCommands> commands;
    if (plan->broker.writes) {
        commands = std::make_unique<MqttCommands>(poller, transport, clock, unixMs,
                                                  plan->target->prefix, metrics.line());
        QObject::connect(commands.get(), &MqttCommands::told, [&err](const QString& text) {
            err << "mk64d serve: " << text << Qt::endl;
        });
        // Handed over before start(), so the commands are in place when polling begins.
        service.takeCommands(*commands);
    }
    // Counts requests, while the tally counts registers: one request for three registers that
    // times out adds 1 here and 3 there.
    qint64 requests = 0;
    ReadingTally readings; // one per register asked of a station
    QObject::connect(&poller, &StationPoller::requestSent, [&requests] { ++requests; });
    QObject::connect(&poller, &StationPoller::reading, [&readings](const ServeReading& reading) {
        // An answered register can still hold the error value, which the tally keeps apart. A name
        // that is not found counts as answered without a failed measurement.
        const RegisterName* reg = findRegisterName(reading.name.toStdString());
        readings.addAnswered(reg && isFailedMeasurement(*reg, reading.raw));
    });
    QObject::connect(&poller, &StationPoller::requestEnded,
                     [&readings](int, RequestOutcome outcome, const QList<QString>& names) {
                         // Registers of an answered request arrive through the `reading` signal;
                         // adding them here as well would count them twice.
                         if (outcome != RequestOutcome::Answered)
                             readings.addNotAnswered(outcome, int(names.size()));
                     });
    TerminationSignals termination;
    QEventLoop loop;
    // The signal does not quit the loop itself. It asks the service to finish within kFlushMs, and
    // only `finished` ends the loop, so the publisher can still send while events are processed.
    QObject::connect(&termination, &TerminationSignals::received, &service,
                     [&service] { service.finish(kFlushMs); });
    QObject::connect(&service, &ServeService::finished, &loop, &QEventLoop::quit);
    service.start();
    loop.exec();

    err << "mk64d serve: stopped after " << requests << " requests, " << readings.summary();
    if (publisher) {
        // Read after the loop has ended, so that what was sent during the final flush is included.
        const auto figures = publisher->figures();
        err << "; MQTT: " << figures.published << " published, " << figures.dropped << " dropped";
    }
    err << Qt::endl;
    // Requests that failed show in the summary, not in the exit code.
    return ExitOk;
}
