// The /metrics endpoint under abuse, on loopback: scrape latency (a fresh connection each, as a
// scraper that lost its kept connection) while another process holds 1,000 idle connections,
// with and without reconnecting the ones the server closes; then the bench's own resident
// memory and descriptors while clients send endless headers, a 1 GiB body and 5,000 half-open
// connections. The endpoint runs in this process on the real event loop; the abusers run in a
// child (this program with --abuse), the scraper on a thread of its own. The children also serve
// bench/httpidle/priority_serve.sh against the real mk64d serve: clients that pipeline requests,
// slow readers that are evicted and come back, and a well-behaved scraper (--abuse scrape).
#include "bench/selfusage.h"
#include "platform/qttimer.h"
#include "serve/descriptorlimit.h"
#include "serve/metricsendpoint.h"
#include "serve/servemetrics.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kGoalP99Ms = 50.0;
constexpr int kScrapePauseMs = 10;
constexpr qint64 kAbuseLifetimeMs = 120000;

int connectLoopback(quint16 port, bool blocking) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// ---- the abusing child ----------------------------------------------------------------------

// Holds `count` connections on `port`; `kind` says what each does: idle (sends nothing), reidle
// (sends nothing and opens a new one for each the server closes), headers (endless header
// lines, reconnecting), body (one request announcing 1 GiB and sending it), pipeline (100
// requests in one write, then all their responses read, again and again), slowread (16 KiB of
// requests in one write, no response read; it gives up after 2 s and comes back on a new
// connection, at once for each the server closes or resets). Runs
// until killed; prints "ready" once every connection was started, and for body the bytes the
// server took. A closed descriptor (-1) in the poll set is skipped by poll itself.
int abuse(const QString& kind, int count, quint16 port) {
    // Ends with the benchmark that started it, and after two minutes whatever happens.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QElapsedTimer lifetime;
    lifetime.start();
    std::signal(SIGPIPE, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    const bool pipeline = kind == "pipeline";
    const bool slowRead = kind == "slowread";
    const bool reconnect = kind == "reidle" || kind == "headers" || slowRead;
    const bool sends = kind == "headers" || kind == "body";
    const QByteArray head = kind == "body" ? "POST /metrics HTTP/1.1\r\nHost: b\r\nContent-Length: "
                                             "1073741824\r\n\r\n"
                                           : "GET /metrics HTTP/1.1\r\nHost: b\r\n";
    const QByteArray filler =
        kind == "body" ? QByteArray(64 * 1024, 'b')
                       : ("X-Filler: " + QByteArray(100, 'f') + "\r\n").repeated(64 * 1024 / 112);
    constexpr int kPipelined = 100;
    const QByteArray get = "GET /metrics HTTP/1.1\r\nHost: b\r\n\r\n";
    const QByteArray batch = get.repeated(pipeline ? kPipelined : 16 * 1024 / get.size());
    struct Peer {
        int fd = -1;
        qint64 sent = 0;
        int owed = 0;      // responses not yet read in full (pipeline)
        qint64 bornMs = 0; // when it connected
        QByteArray tail;   // the last bytes read, to find a head's end across reads
    };
    std::vector<Peer> peers(count);
    for (auto& peer : peers) {
        peer.fd = connectLoopback(port, false);
        peer.owed = pipeline ? kPipelined : 0;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    qint64 bodyBytes = 0;
    // What the pipelining and slow clients got done so far, printed once a second.
    qint64 responses = 0, connections = count;
    QElapsedTimer report;
    report.start();
    constexpr qint64 kGiB = qint64(1) << 30;
    std::vector<pollfd> fds(count);
    while (lifetime.elapsed() < kAbuseLifetimeMs) {
        if ((pipeline || slowRead) && report.elapsed() >= 1000) {
            report.restart();
            std::printf("at %lld ms: %lld responses, %lld connections\n",
                        qint64(lifetime.elapsed()), responses, connections);
            std::fflush(stdout);
        }
        // A connection refused (the server's backlog full) is tried again on the next round.
        if (reconnect)
            for (auto& peer : peers)
                if (peer.fd < 0 && (peer.fd = connectLoopback(port, false)) >= 0) {
                    peer.bornMs = lifetime.elapsed();
                    ++connections;
                }
        for (int i = 0; i < count; ++i) {
            const auto& peer = peers[i];
            const bool writes = sends || ((pipeline || slowRead) && peer.sent < batch.size()) ||
                                (pipeline && peer.owed == 0);
            // A slow reader reads nothing: only the server's close is looked for.
            const short events = slowRead ? short(POLLRDHUP) : short(POLLIN);
            fds[i] = {peer.fd, short(events | (writes ? POLLOUT : 0)), 0};
        }
        if (::poll(fds.data(), fds.size(), slowRead ? 100 : 1000) < 0)
            return 1;
        for (int i = 0; i < count; ++i) {
            auto& peer = peers[i];
            bool closed = fds[i].revents & (POLLERR | POLLHUP | POLLRDHUP);
            constexpr qint64 kSlowReaderGivesUpMs = 2000;
            if (slowRead && peer.fd >= 0 && lifetime.elapsed() - peer.bornMs > kSlowReaderGivesUpMs)
                closed = true;
            if (!closed && (fds[i].revents & POLLIN)) {
                char buffer[65536];
                const ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, 0);
                closed = n <= 0;
                if (pipeline && n > 0) {
                    // Each response has one empty line, at its head's end.
                    peer.tail += QByteArray(buffer, n);
                    const auto heads = peer.tail.count("\r\n\r\n");
                    peer.owed -= int(heads);
                    responses += heads;
                    peer.tail = peer.tail.right(3);
                }
            }
            if (!closed && (pipeline || slowRead) && (fds[i].revents & POLLOUT)) {
                if (pipeline && peer.owed == 0 && peer.sent >= batch.size()) {
                    peer.sent = 0;
                    peer.owed = kPipelined;
                }
                if (peer.sent < batch.size()) {
                    const ssize_t n = ::send(peer.fd, batch.constData() + peer.sent,
                                             size_t(batch.size() - peer.sent), MSG_NOSIGNAL);
                    if (n > 0)
                        peer.sent += n;
                    else if (n < 0 && errno != EAGAIN)
                        closed = true;
                }
            }
            if (!closed && sends && (fds[i].revents & POLLOUT) &&
                !(kind == "body" && peer.sent >= kGiB + head.size())) {
                const QByteArray& what = peer.sent == 0 ? head : filler;
                const ssize_t n = ::send(peer.fd, what.constData(), what.size(), MSG_NOSIGNAL);
                if (n > 0)
                    peer.sent += n;
                else if (n < 0 && errno != EAGAIN)
                    closed = true;
            }
            if (!closed)
                continue;
            if (kind == "body" && peer.fd >= 0) {
                bodyBytes = std::max<qint64>(0, peer.sent - head.size());
                std::printf("body_bytes_sent_before_close: %lld\n", bodyBytes);
                std::fflush(stdout);
            }
            ::close(peer.fd);
            peer = Peer{};
            peer.bornMs = lifetime.elapsed();
            if (reconnect && (peer.fd = connectLoopback(port, false)) >= 0)
                ++connections;
            if (reconnect)
                continue;
            if (pipeline) {
                peer.fd = connectLoopback(port, false);
                peer.owed = kPipelined;
                ++connections;
            }
        }
    }
    return 0;
}

// ---- the scraper ----------------------------------------------------------------------------

struct Scrapes {
    std::mutex mutex;
    std::vector<double> ms;
    int failed = 0;
};

// One scrape on a new connection to its end: the time in ms, or a negative number for a
// scrape that did not come back 200 within 5 s.
double scrapeOnce(quint16 port) {
    QElapsedTimer timer;
    timer.start();
    const int fd = connectLoopback(port, true);
    if (fd < 0)
        return -1;
    timeval fiveSeconds{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &fiveSeconds, sizeof fiveSeconds);
    const char request[] = "GET /metrics HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n";
    QByteArray answer;
    if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1)) {
        char buffer[16384];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, n);
    }
    ::close(fd);
    const double ms = timer.nsecsElapsed() / 1e6;
    return answer.startsWith("HTTP/1.1 200 ") && answer.endsWith("\n") ? ms : -1;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = size_t(std::ceil(p / 100.0 * double(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

int openDescriptors() {
    return int(
        QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// A well-behaved scraper for `seconds`: a scrape on a new connection every 10 ms; its figures.
int scrapeFor(quint16 port, int seconds) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<double> ms;
    int failed = 0;
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < seconds * 1000) {
        const double took = scrapeOnce(port);
        if (took < 0)
            ++failed;
        else
            ms.push_back(took);
        std::this_thread::sleep_for(std::chrono::milliseconds(kScrapePauseMs));
    }
    QTextStream out(stdout);
    print(out, "scrapes", double(ms.size()), "scrapes", 0);
    print(out, "scrapes_failed", failed, "scrapes", 0);
    print(out, "scrape_p50", percentile(ms, 50), "ms", 2);
    print(out, "scrape_p99", percentile(ms, 99), "ms", 2);
    print(out, "scrape_max", percentile(ms, 100), "ms", 2);
    return 0;
}

struct Phase {
    std::vector<double> scrapeMs;
    int failed = 0;
    double rssMaxMiB = 0;
    int descriptorsMax = 0;
    qsizetype connectionsMax = 0;
    QByteArray childSaid;
};

// Runs the abuser `kind` × `count` for `seconds` (none for kind "none") while scraping, on the
// event loop that serves the endpoint.
Phase runPhase(MetricsEndpoint& endpoint, quint16 port, const QString& kind, int count,
               int seconds) {
    Phase phase;
    QProcess child;
    if (kind != "none") {
        child.start(
            QCoreApplication::applicationFilePath(),
            {"--abuse", kind, "--count", QString::number(count), "--port", QString::number(port)});
        child.waitForStarted();
        // The child's connections are taken while the loop runs: wait for its "ready".
        QEventLoop wait;
        QObject::connect(&child, &QProcess::readyReadStandardOutput, &wait, &QEventLoop::quit);
        QTimer::singleShot(10000, &wait, &QEventLoop::quit);
        wait.exec();
        phase.childSaid = child.readAllStandardOutput();
        // Let the connections land before the scrapes begin.
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
    }

    Scrapes scrapes;
    std::atomic<bool> stop{false};
    std::atomic<bool> scraperDone{false};
    std::thread scraper([&] {
        while (!stop) {
            const double ms = scrapeOnce(port);
            std::lock_guard lock(scrapes.mutex);
            if (ms < 0)
                ++scrapes.failed;
            else
                scrapes.ms.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(kScrapePauseMs));
        }
        scraperDone = true;
    });
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        phase.rssMaxMiB = std::max(phase.rssMaxMiB, statusKb("VmRSS") / 1024.0);
        phase.descriptorsMax = std::max(phase.descriptorsMax, openDescriptors());
        phase.connectionsMax = std::max(phase.connectionsMax, endpoint.connectionCount());
    });
    sample.start(100);
    QEventLoop run;
    QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
    run.exec();
    stop = true;
    // The scraper's last scrape needs the loop to be answered.
    QElapsedTimer joining;
    joining.start();
    while (!scraperDone && joining.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    scraper.join();
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(5000);
    }
    if (kind != "none")
        phase.childSaid += child.readAllStandardOutput();
    phase.scrapeMs = scrapes.ms;
    phase.failed = scrapes.failed;
    // What the child held is closed: let the server see it.
    QEventLoop drain;
    QTimer::singleShot(500, &drain, &QEventLoop::quit);
    drain.exec();
    return phase;
}

void printLatency(QTextStream& out, const QString& name, const Phase& phase) {
    print(out, name + "_scrapes", double(phase.scrapeMs.size()), "scrapes", 0);
    print(out, name + "_scrapes_failed", phase.failed, "scrapes", 0);
    print(out, name + "_p50", percentile(phase.scrapeMs, 50), "ms", 2);
    print(out, name + "_p99", percentile(phase.scrapeMs, 99), "ms", 2);
    print(out, name + "_max", percentile(phase.scrapeMs, 100), "ms", 2);
}

void printUsage(QTextStream& out, const QString& name, const Phase& phase) {
    print(out, name + "_rss_max", phase.rssMaxMiB, "MiB");
    print(out, name + "_descriptors_max", phase.descriptorsMax, "descriptors", 0);
    print(out, name + "_connections_max", double(phase.connectionsMax), "connections", 0);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"idle", "Idle connections held (default 1000).", "N", "1000"});
    parser.addOption({"seconds", "Seconds of each phase (default 5).", "S", "5"});
    parser.addOption({"abuse", "Child mode: what the connections do.", "KIND"});
    parser.addOption({"count", "Child mode: how many connections.", "N"});
    parser.addOption({"port", "Child mode: the endpoint's port.", "PORT"});
    parser.process(app);
    if (parser.value("abuse") == "scrape")
        return scrapeFor(quint16(parser.value("port").toUInt()),
                         std::max(1, parser.value("seconds").toInt()));
    if (parser.isSet("abuse"))
        return abuse(parser.value("abuse"), parser.value("count").toInt(),
                     quint16(parser.value("port").toUInt()));

    const int idle = parser.value("idle").toInt();
    const int seconds = std::max(1, parser.value("seconds").toInt());
    QTextStream out(stdout);

    // As mk64d serve does: the soft limit raised, connections bounded with a reserve.
    const auto limit = DescriptorLimit::raise();
    HttpLimits limits;
    limits.maxConnections = limit.httpConnections();
    // An exposition of 8 stations with three temperatures each.
    ServeMetrics metrics("/dev/ttyUSB0");
    metrics.setPortOpen(true);
    for (int station = 1; station <= 8; ++station)
        for (const char* name : {"temp-ch1", "temp-ch2", "board-temp"}) {
            metrics.requestSent(station);
            metrics.reading({station, name, 253, 1000});
        }
    QtTimerFactory timers;
    MetricsEndpoint endpoint([&] { return metrics.exposition(); }, timers, limits);
    const quint16 port = endpoint.listen({QHostAddress::LocalHost, 0}, nullptr);
    if (port == 0) {
        std::fprintf(stderr, "bench_httpidle: cannot listen\n");
        return 1;
    }
    print(out, "http_connection_bound", limits.maxConnections, "connections", 0);
    print(out, "exposition_size", double(metrics.exposition().size()), "bytes", 0);
    print(out, "rss_at_start", statusKb("VmRSS") / 1024.0, "MiB");

    const Phase quiet = runPhase(endpoint, port, "none", 0, seconds);
    printLatency(out, "metrics_latency_quiet", quiet);

    const Phase held = runPhase(endpoint, port, "idle", idle, seconds);
    const QString heldName = QString("metrics_latency_%1_idle").arg(idle);
    printLatency(out, heldName, held);
    print(out, heldName + "_p99_vs_goal_50ms", percentile(held.scrapeMs, 99) / kGoalP99Ms, "ratio",
          3);
    printUsage(out, QString("idle_%1").arg(idle), held);

    const Phase churn = runPhase(endpoint, port, "reidle", idle, seconds);
    const QString churnName = QString("metrics_latency_%1_idle_reconnecting").arg(idle);
    printLatency(out, churnName, churn);
    print(out, churnName + "_p99_vs_goal_50ms", percentile(churn.scrapeMs, 99) / kGoalP99Ms,
          "ratio", 3);
    printUsage(out, QString("idle_%1_reconnecting").arg(idle), churn);

    const Phase headers = runPhase(endpoint, port, "headers", 4, seconds);
    printLatency(out, "metrics_latency_4_endless_headers", headers);
    printUsage(out, "endless_headers_4", headers);

    const Phase body = runPhase(endpoint, port, "body", 1, seconds);
    printLatency(out, "metrics_latency_1gib_body", body);
    printUsage(out, "body_1gib", body);
    const auto sent = body.childSaid.split('\n');
    for (const auto& line : sent)
        if (line.startsWith("body_bytes_sent_before_close: "))
            print(out, "body_1gib_bytes_sent_before_close", line.mid(30).toDouble() / 1024.0,
                  "KiB");

    const Phase halfOpen = runPhase(endpoint, port, "idle", 5000, seconds);
    printLatency(out, "metrics_latency_5000_half_open", halfOpen);
    printUsage(out, "half_open_5000", halfOpen);
    print(out, "rss_at_end", statusKb("VmRSS") / 1024.0, "MiB");
    return 0;
}
