// The whole device search in virtual time over sixteen simulated ports: once with every port
// opening and nothing answering, once with no port opening. Prints the virtual durations, the
// cost per port against the exact figures the search is built to (a silent open port: a reply
// wait and a 10 ms gap per rate it can open, a 10 ms gap for 56000, which it cannot; a port
// that cannot be opened: one step), and the wall and CPU time the simulation took.

#include "bench/selfusage.h"
#include "modbus/framecodec.h"
#include "search/cautocomm.h"
#include "serial/ccomm.h"
#include "sim/simseriallibrary.h"
#include "support/testplatform.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int Ports = cAutoComm::LastPort;
constexpr int ProbeBytes = 8;
constexpr double StepGapMs = 10.0; // after every step
constexpr double MinReplyWaitMs = 100.0;
constexpr double RateNotOpened = 56000; // not in the channel's speed table: a step, no probe
constexpr double SearchRates[] = {300,   600,   1200,  2400,  4800,  9600,
                                  19200, 38400, 56000, 57600, 115200};
constexpr double StatedClosedPortSteps = 1.0;           // a port that cannot be opened
constexpr std::int64_t VirtualBoundMs = 10 * 60 * 1000; // a search not ended by then is stuck

// The reply wait at a rate: the probe's line time (10 bits a byte) times 4.5, to the nearest
// millisecond (a half to the even neighbour), at least 100 ms.
double replyWaitMs(double rate) {
    return std::max(MinReplyWaitMs, std::nearbyint(ProbeBytes * 10 / rate * 4.5 * 1000));
}

struct OpenPortFigures {
    double waitsMs = 0; // the reply waits of the probed rates
    double probes = 0;
    double costMs = 0; // waits and gaps: 2,960 ms
};

OpenPortFigures statedOpenPort() {
    OpenPortFigures f;
    for (const double rate : SearchRates) {
        f.costMs += StepGapMs;
        if (rate == RateNotOpened)
            continue;
        f.waitsMs += replyWaitMs(rate);
        f.probes += 1;
    }
    f.costMs += f.waitsMs;
    return f;
}

struct PortRecord {
    std::int64_t firstStartMs = -1;
    int steps = 0;
    double waitsMs = 0; // sum of StartDetect to EndDetect over the port's steps
    std::int64_t lastStartMs = -1;
};

struct SearchResult {
    bool ended = false;
    std::int64_t firstStepMs = -1; // after StartAutoDetect
    std::int64_t clickMs = 0;      // virtual time of StartAutoDetect
    std::int64_t totalMs = 0;      // StartAutoDetect to AllOK
    std::map<int, PortRecord> ports;
    std::vector<int> probes; // probes on the line per port
    int finds = 0;
    double wallMs = 0;
    double cpuMs = 0;
};

// One search as the main window runs it: a reply timer whose own handler is bound first and
// stops it on every tick, the channel on simulated ports, a search object bound to both.
SearchResult runSearch(bool portsOpen) {
    SearchResult r;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();

    TestPlatform tp;
    SimSerialLibrary sim(tp.clock);
    if (portsOpen)
        for (int port = 1; port <= Ports; ++port)
            sim.attachEmpty(port);
    std::unique_ptr<Timer> pollTimer = tp.clock.createTimer();
    std::unique_ptr<Timer> timer1 = tp.clock.createTimer();
    timer1->setInterval(300);
    QObject::connect(timer1.get(), &Timer::tick, [&] { timer1->stop(); });
    cComm comm(sim, tp.clock, tp.clock);
    comm.InitObject(pollTimer.get());

    cAutoComm search(tp.events);
    std::int64_t& clickMs = r.clickMs;
    QObject::connect(&search, &cAutoComm::StartDetect, [&](std::int32_t port, std::int32_t) {
        const std::int64_t now = tp.clock.now();
        if (r.firstStepMs < 0)
            r.firstStepMs = now - clickMs;
        PortRecord& p = r.ports[port];
        if (p.firstStartMs < 0)
            p.firstStartMs = now;
        p.lastStartMs = now;
        ++p.steps;
    });
    QObject::connect(&search, &cAutoComm::EndDetect, [&](std::int32_t port, std::int32_t, bool) {
        PortRecord& p = r.ports[port];
        p.waitsMs += double(tp.clock.now() - p.lastStartMs);
    });
    QObject::connect(&search, &cAutoComm::RecvData,
                     [&](const std::vector<std::uint8_t>&, bool& isContinue) {
                         ++r.finds;
                         isContinue = false;
                     });
    QObject::connect(&search, &cAutoComm::AllOK, [&] {
        r.ended = true;
        r.totalMs = tp.clock.now() - clickMs;
    });

    const ByteFrame probe = {0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};
    search.InitComm(&comm, timer1.get(), probe);
    clickMs = tp.clock.now();
    search.StartAutoDetect();
    while (!r.ended && tp.clock.now() - clickMs <= VirtualBoundMs && tp.clock.advanceToNextTick()) {
    }
    for (int port = 1; port <= Ports; ++port)
        r.probes.push_back(int(sim.masterFrames(port).size()));

    r.wallMs = wall.nsecsElapsed() / 1e6;
    r.cpuMs = (cpuSeconds() - cpuBefore) * 1000.0;
    return r;
}

// What one port costs: from its first step to the next port's first step, or to the end of
// the search for the last port.
std::vector<double> portCosts(const SearchResult& r) {
    std::vector<double> costs;
    for (int port = 1; port <= Ports; ++port) {
        const auto it = r.ports.find(port);
        if (it == r.ports.end())
            continue;
        const auto next = r.ports.find(port + 1);
        const std::int64_t endMs =
            next != r.ports.end() ? next->second.firstStartMs : r.clickMs + r.totalMs;
        costs.push_back(double(endMs - it->second.firstStartMs));
    }
    return costs;
}

class Printer {
public:
    explicit Printer(QTextStream& out) : m_out(out) {}
    void figure(const QString& name, double value, const char* unit, int decimals = 1) {
        print(m_out, name, value, unit, decimals);
    }
    void spread(const QString& name, const std::vector<double>& values, const char* unit,
                int decimals = 1) {
        printSpread(m_out, name, values, unit, decimals);
    }
    void ratio(const QString& name, double value, double goal) {
        figure(name, goal != 0 ? value / goal : 0.0, "ratio", 3);
    }

private:
    QTextStream& m_out;
};

void report(Printer& p, const QString& prefix, bool portsOpen,
            const std::vector<SearchResult>& runs) {
    const SearchResult& r = runs.front();
    p.figure(prefix + QStringLiteral("_ended"), r.ended ? 1 : 0, "flag", 0);
    p.figure(prefix + QStringLiteral("_finds"), r.finds, "finds", 0);
    p.figure(prefix + QStringLiteral("_ports_tried"), double(r.ports.size()), "ports", 0);
    p.figure(prefix + QStringLiteral("_first_step"), double(r.firstStepMs), "ms virtual", 0);
    p.figure(prefix + QStringLiteral("_total"), double(r.totalMs), "ms virtual", 0);

    const std::vector<double> costs = portCosts(r);
    p.spread(prefix + QStringLiteral("_per_port"), costs, "ms virtual");
    std::vector<double> steps, waits, probes;
    for (const auto& [port, rec] : r.ports) {
        steps.push_back(rec.steps);
        waits.push_back(rec.waitsMs);
    }
    for (int n : r.probes)
        probes.push_back(n);
    p.figure(prefix + QStringLiteral("_steps_per_port_median"), median(steps), "steps");
    p.figure(prefix + QStringLiteral("_probes_per_port_median"), median(probes), "probes");
    if (portsOpen) {
        p.figure(prefix + QStringLiteral("_waits_per_port_median"), median(waits), "ms virtual");
        const OpenPortFigures stated = statedOpenPort();
        p.figure(prefix + QStringLiteral("_per_port_stated"), stated.costMs, "ms");
        p.ratio(prefix + QStringLiteral("_per_port_vs_stated"), median(costs), stated.costMs);
        p.figure(prefix + QStringLiteral("_waits_per_port_stated"), stated.waitsMs, "ms");
        p.ratio(prefix + QStringLiteral("_waits_per_port_vs_stated"), median(waits),
                stated.waitsMs);
        p.figure(prefix + QStringLiteral("_probes_per_port_stated"), stated.probes, "probes");
        p.ratio(prefix + QStringLiteral("_probes_per_port_vs_stated"), median(probes),
                stated.probes);
        // 300 + 16 x 2,960 = 47,660 ms.
        const double statedTotal = cAutoComm::StartIntervalMs + Ports * stated.costMs;
        p.figure(prefix + QStringLiteral("_total_stated"), statedTotal, "ms");
        p.ratio(prefix + QStringLiteral("_total_vs_stated"), double(r.totalMs), statedTotal);
    } else {
        // One step: the failed open, then the gap to the next step.
        const double oneStepMs = StepGapMs;
        p.figure(prefix + QStringLiteral("_steps_per_port_stated"), StatedClosedPortSteps, "steps");
        p.ratio(prefix + QStringLiteral("_steps_per_port_vs_stated"), median(steps),
                StatedClosedPortSteps);
        p.figure(prefix + QStringLiteral("_one_step"), oneStepMs, "ms");
        p.ratio(prefix + QStringLiteral("_per_port_vs_one_step"), median(costs), oneStepMs);
        const double statedTotal = cAutoComm::StartIntervalMs + Ports * oneStepMs;
        p.figure(prefix + QStringLiteral("_total_stated"), statedTotal, "ms");
        p.ratio(prefix + QStringLiteral("_total_vs_stated"), double(r.totalMs), statedTotal);
    }

    std::vector<double> wall, cpu;
    bool same = true;
    for (const SearchResult& run : runs) {
        wall.push_back(run.wallMs);
        cpu.push_back(run.cpuMs);
        same = same && run.totalMs == r.totalMs && run.ended == r.ended;
    }
    p.figure(prefix + QStringLiteral("_runs"), double(runs.size()), "runs", 0);
    p.figure(prefix + QStringLiteral("_runs_alike"), same ? 1 : 0, "flag", 0);
    p.spread(prefix + QStringLiteral("_wall"), wall, "ms", 3);
    p.figure(prefix + QStringLiteral("_cpu_median"), median(cpu), "ms", 3);
    const double wallMedian = median(wall);
    p.figure(prefix + QStringLiteral("_virtual_per_wall"),
             wallMedian > 0 ? double(r.totalMs) / wallMedian : 0.0, "x", 0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Whole device search over sixteen simulated ports in virtual time."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Searches per case (default 5)."),
                                        QStringLiteral("N"), QStringLiteral("5"));
    parser.addOption(runsOption);
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());

    QTextStream out(stdout);
    Printer printer(out);
    bool allEnded = true;
    for (const bool portsOpen : {true, false}) {
        std::vector<SearchResult> results;
        for (int i = 0; i < runs; ++i)
            results.push_back(runSearch(portsOpen));
        allEnded = allEnded && results.front().ended;
        report(printer,
               portsOpen ? QStringLiteral("search_open_silent")
                         : QStringLiteral("search_not_opening"),
               portsOpen, results);
    }
    out.flush();
    return allEnded ? 0 : 2;
}
