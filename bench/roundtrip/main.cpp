// Round trips against mk64d-sim on its timed line (--line-timing): mk64d's read of both
// temperatures as a whole process beside mbpoll doing the same read, and 1000 reads in one process
// (watch
// --interval 0), beside the physical limit: request and reply on the line, the simulator's
// answer time and the 3.5-character silence after each frame. Then the same over TCP: RTU over
// TCP (tcp://) and Modbus TCP (modbus-tcp://) beside mbpoll -m tcp on the same simulated
// gateway. First the start alone (--version of each, no line), last mk64d search over sixteen
// silent ports at every rate.
#include "bench/figures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kAnswerMs = 5; // mk64d-sim's default answer time

class Sim {
public:
    Sim(const QString& link, const QStringList& extra) {
        m_process.start(MK64D_SIM_PATH, QStringList{"--link", link} + extra);
        m_process.waitForStarted();
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
    }
    ~Sim() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// mk64d-sim serving RTU over TCP and Modbus TCP only; their addresses as it printed them.
class TcpSim {
public:
    explicit TcpSim(int rate) {
        m_process.start(MK64D_SIM_PATH, {"--tcp-only", "--tcp", "0", "--modbus-tcp", "0", "--baud",
                                         QString::number(rate)});
        m_process.waitForStarted();
        QString out;
        while (out.count('\n') < 2 && m_process.waitForReadyRead(5000))
            out += QString::fromUtf8(m_process.readAllStandardOutput());
        rtuOverTcp = out.section('\n', 0, 0);
        modbusTcp = out.section('\n', 1, 1);
    }
    ~TcpSim() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    QString rtuOverTcp, modbusTcp;

private:
    QProcess m_process;
};

// One read of both temperatures at the line's physical limit, in ms: 8 request and 9 reply
// characters of 10 bits, the module's answer time, and `gaps` silences between frames.
double readLimitMs(int rate, int gaps) {
    return 17 * 10 * 1000.0 / rate + kAnswerMs + gaps * lineGapMs(rate);
}

// Wall time of one whole process in ms; negative when it failed.
double timeProcess(const QString& program, const QStringList& args) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// mk64d reading both temperatures `reads` times back to back in one process (watch --interval
// 0): its wall time in ms, negative when it failed.
double watchMs(const QString& port, int rate, int reads) {
    return timeProcess(MK64D_PATH, {"--port", port, "--baud", QString::number(rate), "watch",
                                    "temp-ch1", "temp-ch2", "--interval", "0", "--count",
                                    QString::number(reads), "--output", "/dev/null"});
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spread(const std::vector<double>& samples) {
    if (samples.empty())
        return {};
    return {*std::min_element(samples.begin(), samples.end()), ::median(samples),
            *std::max_element(samples.begin(), samples.end())};
}

void print(const char* name, const Spread& s) {
    std::printf("%s_min: %.2f ms\n%s_median: %.2f ms\n%s_max: %.2f ms\n", name, s.min, name,
                s.median, name, s.max);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int runs = 30;
    int reads = 1000;
    const QStringList args = app.arguments();
    if (const auto at = args.indexOf("--runs"); at > 0 && at + 1 < args.size())
        runs = args[at + 1].toInt();
    if (const auto at = args.indexOf("--reads"); at > 0 && at + 1 < args.size())
        reads = args[at + 1].toInt();
    const QString mbpoll = QStandardPaths::findExecutable("mbpoll");
    QTemporaryDir dir;

    // The cost of starting the program (loading its libraries, the application's set-up), with
    // no line: what a whole-process read pays on top of its round trip.
    std::vector<double> start, peerStart;
    for (int i = 0; i < runs; ++i) {
        if (const double c = timeProcess(MK64D_PATH, {"--version"}); c >= 0)
            start.push_back(c);
        if (!mbpoll.isEmpty())
            if (const double m = timeProcess(mbpoll, {"-V"}); m >= 0)
                peerStart.push_back(m);
    }
    print("mk64d_start_process", spread(start));
    if (!peerStart.empty()) {
        print("mbpoll_start_process", spread(peerStart));
        std::printf("ratio_mk64d_start_to_mbpoll: %.2f x\n",
                    spread(start).median / spread(peerStart).median);
    }

    for (const int rate : {9600, 115200}) {
        const QString link = dir.filePath(QString("sim%1").arg(rate));
        // The timed line: the request takes its line time too, and the module answers after the
        // 3.5-character silence that ends it and its answer time.
        Sim sim(link, {"--line-timing", "--baud", QString::number(rate)});
        const QString r = QString::number(rate);
        // A silence after each frame.
        const double limit = readLimitMs(rate, 2);
        std::printf("rate: %d bit/s\nphysical_limit_%d: %.2f ms\n", rate, rate, limit);

        std::vector<double> companion, peer;
        for (int i = 0; i < runs; ++i) {
            const double c = timeProcess(
                MK64D_PATH, {"--port", link, "--baud", r, "read", "temp-ch1", "temp-ch2"});
            if (c >= 0)
                companion.push_back(c);
            if (!mbpoll.isEmpty()) {
                // Holding registers 40 and 41 (from 0), one poll, RTU 8N1.
                const double m = timeProcess(mbpoll, {"-m", "rtu", "-b", r,    "-P", "none", "-a",
                                                      "1",  "-t",  "4",  "-0", "-r", "40",   "-c",
                                                      "2",  "-1",  "-q", "-o", "1",  link});
                if (m >= 0)
                    peer.push_back(m);
            }
        }
        const auto c = spread(companion);
        print(qPrintable(QString("mk64d_read_process_%1").arg(rate)), c);
        if (!peer.empty()) {
            const auto m = spread(peer);
            print(qPrintable(QString("mbpoll_read_process_%1").arg(rate)), m);
            std::printf("ratio_mk64d_to_mbpoll_%d: %.2f x (goal <= 1.0)\n", rate,
                        c.median / m.median);
        }

        const double total = watchMs(link, rate, reads);
        const double perRead = total / reads;
        std::printf("mk64d_in_process_read_%d: %.2f ms (%d reads in %.0f ms)\n", rate, perRead,
                    reads, total);
        std::printf("ratio_in_process_to_limit_%d: %.2f x (goal <= 1.3)\n", rate, perRead / limit);
    }

    // The TCP roads on one simulated gateway: the same read as a whole process, and 1000 in one.
    for (const int rate : {9600, 115200}) {
        const TcpSim sim(rate);
        const QString r = QString::number(rate);
        const QString modbusPort = sim.modbusTcp.section(':', -1);
        std::vector<double> rtuOverTcp, modbusTcp, peer;
        for (int i = 0; i < runs; ++i) {
            const QStringList read{"--baud", r, "read", "temp-ch1", "temp-ch2"};
            if (const double t =
                    timeProcess(MK64D_PATH, QStringList{"--port", sim.rtuOverTcp} + read);
                t >= 0)
                rtuOverTcp.push_back(t);
            if (const double t =
                    timeProcess(MK64D_PATH, QStringList{"--port", sim.modbusTcp} + read);
                t >= 0)
                modbusTcp.push_back(t);
            if (!mbpoll.isEmpty())
                if (const double m = timeProcess(mbpoll, {"-m", "tcp", "-p", modbusPort, "-a", "1",
                                                          "-t", "4", "-0", "-r", "40", "-c", "2",
                                                          "-1", "-q", "-o", "1", "127.0.0.1"});
                    m >= 0)
                    peer.push_back(m);
        }
        const auto t = spread(rtuOverTcp);
        const auto m = spread(modbusTcp);
        print(qPrintable(QString("mk64d_read_process_tcp_%1").arg(rate)), t);
        print(qPrintable(QString("mk64d_read_process_modbus_tcp_%1").arg(rate)), m);
        if (!peer.empty()) {
            const auto p = spread(peer);
            print(qPrintable(QString("mbpoll_read_process_modbus_tcp_%1").arg(rate)), p);
            std::printf("ratio_mk64d_modbus_tcp_to_mbpoll_%d: %.2f x (goal <= 1.0)\n", rate,
                        m.median / p.median);
            std::printf("ratio_mk64d_tcp_to_mbpoll_modbus_tcp_%d: %.2f x\n", rate,
                        t.median / p.median);
        }
        // Behind either server the serial line keeps its 3.5-character silences: after the
        // request, which the module waits for, and after the reply.
        for (const auto& [road, port] :
             {std::pair{"tcp", sim.rtuOverTcp}, std::pair{"modbus_tcp", sim.modbusTcp}}) {
            const double limit = readLimitMs(rate, 2);
            const double total = watchMs(port, rate, reads);
            std::printf("mk64d_in_process_read_%s_%d: %.2f ms (%d reads in %.0f ms)\n", road, rate,
                        total / reads, reads, total);
            std::printf("ratio_in_process_%s_to_limit_%d: %.2f x (goal <= 1.3)\n", road, rate,
                        total / reads / limit);
        }
    }

    // Sixteen silent ports, every rate, side by side.
    std::vector<std::unique_ptr<Sim>> silent;
    QStringList ports;
    for (int i = 1; i <= 16; ++i) {
        const QString link = dir.filePath(QString("silent%1").arg(i));
        silent.push_back(std::make_unique<Sim>(link, QStringList{"--fault", "silent"}));
        ports << link;
    }
    QProcess search;
    QElapsedTimer timer;
    timer.start();
    search.start(MK64D_PATH, {"search", "--ports", ports.join(',')});
    search.waitForFinished(120000);
    const double searchMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("search_16_silent_ports_all_rates: %.0f ms (exit %d)\n", searchMs,
                search.exitCode());
    std::printf("ratio_search_to_goal: %.2f x (goal 5000 ms)\n", searchMs / 5000.0);
    return 0;
}
