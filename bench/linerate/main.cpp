// Readings per second on a line that keeps time (mk64d-sim --line-timing --delay 0: every byte
// takes its character time both ways, and the module answers after the 3.5-character silence
// that ends the request). One request reads both channel temperatures: 8 characters out and 9
// back, so the line's limit is one request per request + t3.5 + reply + t3.5. At each rate:
// mk64d watch on one station, and mk64d serve on 1, 8 and 32 stations, each beside a libmodbus
// loop keeping the same silences on the same line. Every figure is a ratio to that limit and to
// the libmodbus loop, in one run; the load average is printed at the start and the end. Last,
// one read as a whole process beside the libmodbus client doing one request, and mk64d --version.
#include "bench/figures.h"
#include "servers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// Requests per second the line allows: request + silence + reply + silence, 10-bit characters.
double limitPerS(int rate) {
    const double charMs = 10 * 1000.0 / rate;
    return 1000.0 / ((8 + 9) * charMs + 2 * lineGapMs(rate));
}

void load(const char* when) {
    QFile file("/proc/loadavg");
    if (file.open(QIODevice::ReadOnly))
        std::printf("load_average_%s: %s", when, file.readLine().constData());
}

// The timed line with stations 1 to `stations` at `rate`.
bool startLine(SimLine& sim, int rate, int stations) {
    QStringList args{"--line-timing", "--delay", "0", "--baud", QString::number(rate)};
    for (int s = 1; s <= stations; ++s)
        args << "--address" << QString::number(s);
    return sim.start(args, false);
}

// Wall time in s of mk64d watch reading both temperatures `count` times back to back.
double watchSeconds(const QString& link, int rate, int count) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(MK64D_PATH,
                  {"--port", link, "--baud", QString::number(rate), "watch", "temp-ch1", "temp-ch2",
                   "--interval", "0", "--count", QString::number(count), "--output", "/dev/null"});
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "mk64d watch failed: %s\n",
                     process.readAllStandardError().constData());
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// Requests per second of mk64d watch: two runs of different length, so that its start-up and
// the opening of the port drop out.
double watchPerS(const QString& link, int rate, int requests) {
    const int few = std::max(10, requests / 10);
    const double a = watchSeconds(link, rate, few);
    const double b = watchSeconds(link, rate, few + requests);
    return a < 0 || b < 0 || b <= a ? -1 : requests / (b - a);
}

// Answered requests per second of the libmodbus loop over stations 1 to `stations`.
double modbusLoopPerS(const QString& link, int rate, int stations, int requests) {
    QProcess process;
    process.start(MK64D_MODBUSLOOP_PATH, {link, QString::number(rate), "1",
                                          QString::number(stations), QString::number(requests)});
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_modbusloop failed: %s\n",
                     process.readAllStandardError().constData());
        return -1;
    }
    double answered = 0, seconds = 0;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("answered: "))
            answered = line.section(' ', 1).toDouble();
        if (line.startsWith("seconds: "))
            seconds = line.section(' ', 1).toDouble();
    }
    return seconds > 0 ? answered / seconds : -1;
}

// Sum of a counter over all stations in one scrape.
double counterSum(const QByteArray& scrape, const QString& name) {
    double sum = 0;
    for (const auto& line : QString::fromUtf8(scrape).split('\n'))
        if (line.startsWith(name + "{"))
            sum += line.section(' ', -1).toDouble();
    return sum;
}

double answered(const QByteArray& scrape) {
    return counterSum(scrape, "mk64d_requests_total") - counterSum(scrape, "mk64d_timeouts_total") -
           counterSum(scrape, "mk64d_bad_frames_total") -
           counterSum(scrape, "mk64d_exceptions_total");
}

// Answered requests per second of mk64d serve polling stations 1 to `stations` back to back,
// counted by its own metrics over `seconds` after a start of two.
double servePerS(const QString& link, int rate, int stations, int seconds) {
    const quint16 port = freeLoopbackPort();
    ChildProcess serve;
    serve.start(MK64D_PATH, {"--port", link, "--baud", QString::number(rate), "serve", "temp-ch1",
                             "temp-ch2", "--addresses", QString("1-%1").arg(stations), "--interval",
                             "0", "--metrics", QString("127.0.0.1:%1").arg(port)});
    if (!waitForListener(port, 10000)) {
        std::fprintf(stderr, "mk64d serve did not listen: %s\n", serve.output().constData());
        return -1;
    }
    QThread::sleep(2);
    QElapsedTimer timer;
    const double first = answered(httpGet(port, "/metrics").body);
    timer.start();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const double last = answered(httpGet(port, "/metrics").body);
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    serve.stop(30000);
    return (last - first) / elapsed;
}

// Median wall time in ms of `runs` whole processes.
double processMs(const QString& program, const QStringList& args, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(program, args);
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                         process.readAllStandardError().constData());
            return -1;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

void figure(const QString& name, double value, const char* unit) {
    std::printf("%s: %.3f %s\n", qPrintable(name), value, unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{"seconds", "Measured time of each figure (default 6).", "N", "6"},
         {"oneshot-runs", "Whole-process reads at each rate (default 20).", "N", "20"}});
    parser.addHelpOption();
    parser.process(app);
    const int seconds = std::max(1, parser.value("seconds").toInt());
    const int oneshotRuns = std::max(1, parser.value("oneshot-runs").toInt());
    load("start");
    int failed = 0;
    for (const int rate : {9600, 19200, 115200}) {
        const double limit = limitPerS(rate);
        const int requests = static_cast<int>(limit * seconds);
        const QString at = QString::number(rate);
        figure("line_limit_" + at, limit, "requests/s");
        for (const int stations : {1, 8, 32}) {
            QTemporaryDir dir;
            SimLine sim(MK64D_SIM_PATH, dir.filePath("line"));
            if (!startLine(sim, rate, stations)) {
                std::fprintf(stderr, "mk64d-sim did not start: %s\n", sim.log().constData());
                return 1;
            }
            const QString tail = QString("%1_%2_stations").arg(at).arg(stations);
            const double loop = modbusLoopPerS(sim.link(), rate, stations, requests);
            figure("libmodbus_" + tail, loop, "requests/s");
            figure("libmodbus_" + tail + "_vs_limit", loop / limit, "");
            if (stations == 1) {
                const double watch = watchPerS(sim.link(), rate, requests);
                figure("watch_" + tail, watch, "requests/s");
                figure("watch_" + tail + "_vs_limit", watch / limit, "");
                figure("watch_" + tail + "_vs_libmodbus", watch / loop, "");
                failed += watch < 0;
            }
            const double serve = servePerS(sim.link(), rate, stations, seconds);
            figure("serve_" + tail, serve, "requests/s");
            figure("serve_" + tail + "_vs_limit", serve / limit, "");
            figure("serve_" + tail + "_vs_libmodbus", serve / loop, "");
            failed += loop < 0 || serve < 0;
        }
    }
    // One read of both temperatures as a whole process: mk64d read beside the libmodbus client
    // doing one request, on the same timed line.
    for (const int rate : {9600, 115200}) {
        QTemporaryDir dir;
        SimLine sim(MK64D_SIM_PATH, dir.filePath("line"));
        if (!startLine(sim, rate, 1))
            return 1;
        const QString at = QString::number(rate);
        const double ours = processMs(
            MK64D_PATH, {"--port", sim.link(), "--baud", at, "read", "temp-ch1", "temp-ch2"},
            oneshotRuns);
        const double theirs =
            processMs(MK64D_MODBUSLOOP_PATH, {sim.link(), at, "1", "1", "1"}, oneshotRuns);
        figure("oneshot_read_" + at + "_median", ours, "ms");
        figure("oneshot_libmodbus_" + at + "_median", theirs, "ms");
        figure("oneshot_read_" + at + "_vs_libmodbus", ours / theirs, "(goal <= 1.3)");
        failed += ours < 0 || theirs < 0;
    }
    figure("version_median", processMs(MK64D_PATH, {"--version"}, oneshotRuns), "ms (goal <= 3)");
    load("end");
    return failed ? 1 : 0;
}
