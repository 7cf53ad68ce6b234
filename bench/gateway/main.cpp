// mk64d serve over modbus-tcp:// behind a gateway that answers for a silent unit with
// exception 11 after its own time-out: the live stations' readings per second beside the dead
// one, against the same stations alone. The gateway is this program run as a child with
// --peer: one request at a time on its line, as a real gateway queues them.
#include "servers.h"
#include "support/gatewaypeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QThread>

#include <cstdio>

namespace {

void figure(const char* name, double value, const char* unit) {
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

// Sum of a counter over its stations in one scrape, leaving out station `except`.
double counterSum(const QByteArray& scrape, const QString& name, int except) {
    double sum = 0;
    const QString left = QString("station=\"%1\"").arg(except);
    for (const auto& line : QString::fromUtf8(scrape).split('\n'))
        if (line.startsWith(name + "{") && !line.contains(left))
            sum += line.section(' ', -1).toDouble();
    return sum;
}

// Answered requests of the stations but `except`.
double answered(const QByteArray& scrape, int except) {
    return counterSum(scrape, "mk64d_requests_total", except) -
           counterSum(scrape, "mk64d_timeouts_total", except) -
           counterSum(scrape, "mk64d_bad_frames_total", except) -
           counterSum(scrape, "mk64d_exceptions_total", except);
}

struct Setup {
    int live = 3;
    int answerMs = 20;
    int gatewayTimeoutMs = 200;
    int seconds = 30;
};

// Answered reads per second of stations 1..live over `seconds` (after 2 s of start), with
// station live+1 (absent from the gateway's line) asked too when `withDead`.
double liveRate(const Setup& setup, bool withDead, double* deadRequests) {
    ChildProcess gateway;
    gateway.start(QCoreApplication::applicationFilePath(),
                  {"--peer", "--live", QString::number(setup.live), "--answer-ms",
                   QString::number(setup.answerMs), "--gateway-timeout",
                   QString::number(setup.gatewayTimeoutMs)});
    if (!gateway.get().waitForReadyRead(10000))
        return -1;
    const QString port = QString::fromLatin1(gateway.get().readLine()).trimmed();
    const int asked = setup.live + (withDead ? 1 : 0);
    const quint16 metricsPort = freeLoopbackPort();
    ChildProcess serve;
    serve.start(MK64D_PATH, {"--port", "modbus-tcp://127.0.0.1:" + port, "--timeout",
                             QString::number(setup.gatewayTimeoutMs * 3), "serve", "temp-ch1",
                             "temp-ch2", "--addresses", QString("1-%1").arg(asked), "--interval",
                             "0", "--metrics", QString("127.0.0.1:%1").arg(metricsPort)});
    if (!waitForListener(metricsPort, 10000))
        return -1;
    QThread::sleep(2);
    const int dead = withDead ? asked : -1;
    const auto first = httpGet(metricsPort, "/metrics").body;
    QThread::sleep(setup.seconds);
    const auto last = httpGet(metricsPort, "/metrics").body;
    serve.stop(10000);
    if (deadRequests && withDead)
        *deadRequests = counterSum(last, "mk64d_requests_total", -1) -
                        counterSum(last, "mk64d_requests_total", dead) -
                        (counterSum(first, "mk64d_requests_total", -1) -
                         counterSum(first, "mk64d_requests_total", dead));
    return (answered(last, dead) - answered(first, dead)) / setup.seconds;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {"peer", "Run as the gateway and print its port."},
        {"live", "Live stations, 1 to N (default 3).", "N", "3"},
        {"answer-ms", "A live station's answer time through the gateway (default 20).", "MS", "20"},
        {"gateway-timeout", "The gateway's own time-out for a silent unit (default 200).", "MS",
         "200"},
        {"seconds", "Measured time of each run (default 30).", "N", "30"},
    });
    parser.addHelpOption();
    parser.process(app);
    Setup setup;
    setup.live = std::max(1, parser.value("live").toInt());
    setup.answerMs = std::max(0, parser.value("answer-ms").toInt());
    setup.gatewayTimeoutMs = std::max(1, parser.value("gateway-timeout").toInt());
    setup.seconds = std::max(1, parser.value("seconds").toInt());

    if (parser.isSet("peer")) {
        QSet<int> units;
        for (int s = 1; s <= setup.live; ++s)
            units.insert(s);
        GatewayPeer peer(units, setup.answerMs, setup.gatewayTimeoutMs);
        const quint16 port = peer.listen();
        if (port == 0)
            return 1;
        std::printf("%u\n", unsigned(port));
        std::fflush(stdout);
        return app.exec();
    }

    const double alone = liveRate(setup, false, nullptr);
    double deadRequests = 0;
    const double beside = liveRate(setup, true, &deadRequests);
    if (alone <= 0 || beside < 0) {
        std::fprintf(stderr, "bench_gateway: the gateway or mk64d serve did not start\n");
        return 1;
    }
    figure("gateway_live_stations", setup.live, "stations");
    figure("gateway_answer_ms", setup.answerMs, "ms");
    figure("gateway_timeout_ms", setup.gatewayTimeoutMs, "ms");
    figure("gateway_measured", setup.seconds, "s");
    figure("gateway_live_alone_per_s", alone, "requests/s");
    figure("gateway_live_beside_dead_per_s", beside, "requests/s");
    figure("gateway_dead_requests", deadRequests, "requests");
    figure("gateway_dead_station_ratio", beside / alone,
           "x of the live stations' rate alone (goal >= 0.9)");
    return 0;
}
