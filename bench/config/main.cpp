// `config apply` to a line of 32 modules at 9600 bit/s, run by the apply engine over simulated
// modules in virtual time: once with four settings to write on every module (both offsets and
// both thermocouple types), once with every module holding the document already. Prints each
// run's virtual duration beside the line's time for the same exchanges worked out here from
// the frames' lengths (the 3.5-character silence before each request, the request, the
// module's answer time, the reply), their ratio, and the wall and CPU time the run took.

#include "bench/selfusage.h"
#include "client/configapply.h"
#include "master/modbusmaster.h"
#include "support/simlinetransport.h"
#include "support/virtualclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

constexpr int Modules = 32;
constexpr int Baud = 9600;
constexpr int AnswerMs = 5; // the simulated module's own answer time

SettingWords wordsOf(std::initializer_list<std::pair<const char*, std::uint16_t>> list) {
    SettingWords words;
    for (const auto& [name, raw] : list)
        words[rowOf(*findRegister(name))] = raw;
    return words;
}

// One exchange on the line: silence, request, answer time, reply; 10 bits a character.
double exchangeMs(int requestBytes, int replyBytes) {
    const double charMs = 10 * 1000.0 / Baud;
    return lineGapMs(Baud) + requestBytes * charMs + AnswerMs + replyBytes * charMs;
}

// The module's settings are read in five requests: the station address, the line speed, stop
// bits with parity, both offsets, both types (one register's reply is 7 bytes, two's 9).
double readSettingsMs() {
    return 2 * exchangeMs(8, 7) + 3 * exchangeMs(8, 9);
}

// A write (echoed, 8 bytes) and its read-back of one register.
double writeAndReadBackMs() {
    return exchangeMs(8, 8) + exchangeMs(8, 7);
}

struct Run {
    std::int64_t virtualMs = 0;
    int requests = 0;
    int writes = 0;
    bool allOk = true;
    double wallMs = 0;
    double cpuMs = 0;
};

Run applyToLine(const SettingWords& wanted, bool preset) {
    VirtualClock clock;
    SimLineTransport transport(clock);
    for (int a = 1; a <= Modules; ++a) {
        transport.addModule(a).setAnswerMs(AnswerMs);
    }
    ModbusMaster master(transport, clock, clock, {500, 0});
    transport.open();
    clock.advance(10);
    if (preset)
        for (int a = 1; a <= Modules; ++a)
            for (const RegisterEntry* entry : settingRegisters())
                if (const auto raw = wanted[rowOf(*entry)]) {
                    bool done = false;
                    const auto c = QObject::connect(&master, &ModbusMaster::finished,
                                                    [&](const MasterResult&) { done = true; });
                    master.send(
                        MasterRequest::writeRegister(std::uint8_t(a), entry->address, *raw));
                    while (!done)
                        clock.advance(1);
                    QObject::disconnect(c);
                }
    clock.advance(100);
    transport.writes.clear();

    const auto runOne = [&](const MasterRequest& request) {
        std::optional<MasterResult> result;
        const auto c = QObject::connect(&master, &ModbusMaster::finished,
                                        [&](const MasterResult& r) { result = r; });
        master.send(request);
        while (!result)
            clock.advance(1);
        QObject::disconnect(c);
        return *result;
    };
    ConfigApply apply({runOne, [&] { return transport.line(); },
                       [&](const LineSettings& l) { return transport.setLine(l); }},
                      [] { return false; }, {});
    Run run;
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = cpuSeconds();
    const std::int64_t start = clock.now();
    std::vector<ModuleReport> reports;
    for (int a = 1; a <= Modules; ++a)
        reports.push_back(apply.apply(a, wanted, false, false));
    run.virtualMs = clock.now() - start;
    run.wallMs = double(wall.nsecsElapsed()) / 1e6;
    run.cpuMs = (cpuSeconds() - cpuBefore) * 1000;
    run.requests = int(transport.writes.size());
    for (const ModuleReport& r : reports) {
        run.writes += int(r.writes.size());
        run.allOk = run.allOk && r.succeeded();
    }
    return run;
}

void report(QTextStream& out, const QString& name, const Run& run, double lineMs) {
    print(out, name + "_virtual", double(run.virtualMs), "ms", 0);
    print(out, name + "_line_time", lineMs, "ms", 0);
    print(out, name + "_vs_line_time", double(run.virtualMs) / lineMs, "ratio", 3);
    print(out, name + "_requests", run.requests, "requests", 0);
    print(out, name + "_wall", run.wallMs, "ms");
    print(out, name + "_cpu", run.cpuMs, "ms");
    if (!run.allOk)
        out << name << "_failed: a module was not applied\n";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // Both offsets and both thermocouple types; line settings as the modules hold them.
    const SettingWords wanted = wordsOf({{"offset-ch1", std::uint16_t(-5)},
                                         {"offset-ch2", 3},
                                         {"sensor-type-ch1", 1},
                                         {"sensor-type-ch2", 1},
                                         {"line-speed", 5}});
    const Run changed = applyToLine(wanted, false);
    const double writesMs = Modules * 4 * writeAndReadBackMs();
    const double changedMs = Modules * readSettingsMs() + writesMs;
    report(out, "config_apply_32_at_9600_4_writes", changed, changedMs);
    print(out, "config_apply_32_at_9600_writes_and_read_backs_line_time", writesMs, "ms", 0);
    print(out, "config_apply_32_at_9600_per_module", double(changed.virtualMs) / Modules, "ms");

    const Run same = applyToLine(wanted, true);
    report(out, "config_apply_32_at_9600_unchanged", same, Modules * readSettingsMs());
    return changed.allOk && same.allOk && changed.writes == Modules * 4 ? 0 : 1;
}
