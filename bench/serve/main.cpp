// mk64d serve against mk64d-sim with N stations on one timed line (--line-timing) at 115200
// bit/s, polled back to back (--interval 0), publishing to a local mosquitto: readings per
// second beside the line's limit with the 3.5-character silences, and the process's CPU and
// resident memory sampled over the run. Then the cost of a dead station: N-1 live stations
// alone, and the same N-1 with one more station asked that never answers.
#include "bench/figures.h"
#include "servers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kBaud = 115200;
constexpr double kBitsPerChar = 10.0; // start, 8 data, 1 stop, no parity

// Sum of a counter over its stations in one scrape, leaving out station `except`.
double counterSum(const QByteArray& scrape, const QString& name, int except = -1) {
    double sum = 0;
    const QString left = QString("station=\"%1\"").arg(except);
    for (const auto& line : QString::fromUtf8(scrape).split('\n'))
        if (line.startsWith(name + "{") && !line.contains(left))
            sum += line.section(' ', -1).toDouble();
    return sum;
}

// Readings of the answered requests (two registers each) of the stations but `except`.
double readingsIn(const QByteArray& scrape, int except = -1) {
    return 2 * (counterSum(scrape, "mk64d_requests_total", except) -
                counterSum(scrape, "mk64d_timeouts_total", except) -
                counterSum(scrape, "mk64d_bad_frames_total", except) -
                counterSum(scrape, "mk64d_exceptions_total", except));
}

// utime + stime in clock ticks, and VmRSS in KiB, of a process.
struct ProcessSample {
    double cpuSeconds = 0;
    double rssKiB = 0;
};

ProcessSample sampleProcess(qint64 pid) {
    ProcessSample sample;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const auto fields = QString::fromLatin1(stat.readAll()).section(')', 1).split(' ');
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        sample.cpuSeconds =
            (fields.value(12).toDouble() + fields.value(13).toDouble()) / sysconf(_SC_CLK_TCK);
    }
    QFile status(QString("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        const QRegularExpression rss("VmRSS:\\s+(\\d+) kB");
        sample.rssKiB = rss.match(QString::fromLatin1(status.readAll())).captured(1).toDouble();
    }
    return sample;
}

void figure(const char* name, double value, const char* unit) {
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

// mk64d-sim's modules 1 to `stations` on the line at the benchmark's rate, answering after
// answerMs.
bool startLine(SimLine& sim, int stations, int answerMs) {
    QStringList arguments{"--line-timing", "--baud", QString::number(kBaud), "--delay",
                          QString::number(answerMs)};
    for (int s = 1; s <= stations; ++s)
        arguments << "--address" << QString::number(s);
    return sim.start(arguments, false);
}

// mk64d serve polling stations 1 to `asked` back to back, its /metrics on metricsPort.
QStringList serveArguments(const QString& link, int asked, quint16 metricsPort) {
    return {"--port",
            link,
            "--baud",
            QString::number(kBaud),
            "serve",
            "temp-ch1",
            "temp-ch2",
            "--addresses",
            QString("1-%1").arg(asked),
            "--interval",
            "0",
            "--metrics",
            QString("127.0.0.1:%1").arg(metricsPort)};
}

// mk64d serve polling stations 1 to `asked` on a line whose modules are 1 to `live`, without
// MQTT: readings per second of the live stations over `seconds`, after the first two.
double liveReadingsPerS(int live, int asked, int seconds, int answerMs) {
    QTemporaryDir dir;
    SimLine sim(MK64D_SIM_PATH, dir.filePath("line"));
    if (!startLine(sim, live, answerMs))
        return -1;
    const quint16 metricsPort = freeLoopbackPort();
    ChildProcess serve;
    serve.start(MK64D_PATH, serveArguments(sim.link(), asked, metricsPort));
    if (!waitForListener(metricsPort, 10000))
        return -1;
    QThread::sleep(2);
    const int dead = asked > live ? asked : -1;
    const double first = readingsIn(httpGet(metricsPort, "/metrics").body, dead);
    QThread::sleep(seconds);
    const double last = readingsIn(httpGet(metricsPort, "/metrics").body, dead);
    serve.stop(30000);
    return (last - first) / seconds;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{"seconds", "Measured time (default 600).", "N", "600"},
         {"stations", "Stations on the line (default 8).", "N", "8"},
         {"answer-ms", "The simulator's answer time (default 1).", "MS", "1"},
         {"sample-seconds", "Time between samples (default 10).", "S", "10"},
         {"dead-seconds", "Measured time of each run beside a dead station (default 120).", "N",
          "120"},
         {"no-mqtt", "Serve /metrics only."}});
    parser.addHelpOption();
    parser.process(app);
    const int seconds = parser.value("seconds").toInt();
    const int stations = parser.value("stations").toInt();
    const int answerMs = parser.value("answer-ms").toInt();
    const int sampleSeconds = std::max(1, parser.value("sample-seconds").toInt());
    const bool mqtt = !parser.isSet("no-mqtt");
    const int deadSeconds = parser.value("dead-seconds").toInt();

    QTemporaryDir dir;
    SimLine sim(MK64D_SIM_PATH, dir.filePath("line"));
    if (!startLine(sim, stations, answerMs)) {
        std::fprintf(stderr, "bench_serve: mk64d-sim did not start: %s\n", sim.log().constData());
        return 1;
    }
    Broker broker;
    if (mqtt && !broker.start()) {
        std::fprintf(stderr, "bench_serve: mosquitto did not start\n");
        return 1;
    }
    const quint16 metricsPort = freeLoopbackPort();
    QStringList arguments = serveArguments(sim.link(), stations, metricsPort);
    if (mqtt)
        arguments << "--mqtt" << QString("mqtt://127.0.0.1:%1/bench").arg(broker.port());
    ChildProcess serve;
    serve.start(MK64D_PATH, arguments);
    const qint64 pid = serve.get().processId();
    if (!waitForListener(metricsPort, 10000)) {
        std::fprintf(stderr, "bench_serve: mk64d serve did not listen: %s\n",
                     serve.output().constData());
        return 1;
    }
    QThread::sleep(2); // the port is open and the first cycles are done

    // One request reads both channels: 8 characters out, 5 + 2 * 2 back. On the timed line, as
    // on an RS-485 line, a request takes its line time, the module's 3.5 characters of silence
    // that end it, the answer time, the reply's line time and the 3.5 characters before the
    // next request (1.75 ms above 19200 bit/s).
    const double charMs = kBitsPerChar * 1000.0 / kBaud;
    const double gapMs = lineGapMs(kBaud);
    const double limit = 2 * 1000.0 / (8 * charMs + gapMs + answerMs + 9 * charMs + gapMs);

    std::vector<double> cpu, rss, rates;
    auto scrape = httpGet(metricsPort, "/metrics").body;
    double lastRequests = counterSum(scrape, "mk64d_requests_total");
    const double firstReadings = readingsIn(scrape);
    const double firstRequests = lastRequests;
    ProcessSample last = sampleProcess(pid);
    const ProcessSample first = last;
    for (int elapsed = 0; elapsed < seconds; elapsed += sampleSeconds) {
        QThread::sleep(std::min(sampleSeconds, seconds - elapsed));
        const double step = std::min(sampleSeconds, seconds - elapsed);
        const auto now = sampleProcess(pid);
        scrape = httpGet(metricsPort, "/metrics").body;
        const double requests = counterSum(scrape, "mk64d_requests_total");
        cpu.push_back(100.0 * (now.cpuSeconds - last.cpuSeconds) / step);
        rss.push_back(now.rssKiB);
        rates.push_back(2 * (requests - lastRequests) / step);
        std::fprintf(stderr, "t=%3ds readings/s %.0f cpu %.1f%% rss %.0f KiB\n",
                     elapsed + int(step), rates.back(), cpu.back(), now.rssKiB);
        last = now;
        lastRequests = requests;
    }
    const double readingsPerS = (readingsIn(scrape) - firstReadings) / seconds;
    const double requestsPerS = (lastRequests - firstRequests) / seconds;
    const double timeouts = counterSum(scrape, "mk64d_timeouts_total");
    const double badFrames = counterSum(scrape, "mk64d_bad_frames_total");

    serve.stop(30000);
    const auto summary = QString::fromUtf8(serve.output()).trimmed().section('\n', -1);

    // The others' rate beside a dead station, against the same stations alone.
    const int live = std::max(1, stations - 1);
    const double alone = liveReadingsPerS(live, live, deadSeconds, answerMs);
    const double besideDead = liveReadingsPerS(live, live + 1, deadSeconds, answerMs);

    figure("serve_stations", stations, "stations");
    figure("serve_measured", seconds, "s");
    figure("serve_line_limit", limit, "readings/s");
    figure("serve_readings_per_s", readingsPerS, "readings/s");
    figure("serve_requests_per_s", requestsPerS, "requests/s");
    figure("serve_readings_per_s_median", median(rates), "readings/s");
    figure("serve_line_ratio", readingsPerS / limit,
           "x of the timed line's limit with the 3.5-character silences");
    figure("serve_dead_measured", deadSeconds, "s");
    figure("serve_live_alone_per_s", alone, "readings/s");
    figure("serve_live_beside_dead_per_s", besideDead, "readings/s");
    figure("serve_dead_station_ratio", alone > 0 ? besideDead / alone : 0,
           "x of the live stations' rate alone");
    figure("serve_cpu_median", median(cpu), "%");
    figure("serve_cpu_total", 100.0 * (last.cpuSeconds - first.cpuSeconds) / seconds, "%");
    figure("serve_rss_first", rss.empty() ? 0 : rss.front(), "KiB");
    figure("serve_rss_last", rss.empty() ? 0 : rss.back(), "KiB");
    figure("serve_rss_max", rss.empty() ? 0 : *std::max_element(rss.begin(), rss.end()), "KiB");
    figure("serve_rss_growth", rss.empty() ? 0 : rss.back() - rss.front(), "KiB");
    figure("serve_timeouts", timeouts, "requests");
    figure("serve_bad_frames", badFrames, "requests");
    std::printf("serve_summary: %s\n", qPrintable(summary));
    return 0;
}
