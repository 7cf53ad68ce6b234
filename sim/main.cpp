// mk64d-sim: simulated MK64-D modules on a pseudo-terminal and, with --tcp, behind an
// RTU-over-TCP device server.
#include "sim/simbus.h"
#include "sim/simmodule.h"
#include "sim/simoptions.h"
#include "sim/simptyserver.h"
#include "sim/simtcpserver.h"
#include "sim/simtemperatures.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

int stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = write(stopPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = SimOptions::parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "mk64d-sim: %s\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(SimOptions::usage().c_str(), stdout);
        return 0;
    }

    // One module per station address, each with its own registers and the same settings.
    std::deque<SimModule> modules;
    for (const int address : options->addresses) {
        SimModule& module = modules.emplace_back();
        module.setStationAddress(address);
        module.setLine({options->speedIndex, options->stopBits, options->parity});
        module.setAnswerMs(options->delayMs);
        module.faults() = options->faults;
    }
    // --drift, --error-every, --silent-every: the temperatures request by request, from the
    // moment of start; each module drifts from its own seed.
    const auto start = std::chrono::steady_clock::now();
    std::deque<SimTemperatures> temperatures;
    for (SimModule& module : modules) {
        const auto reg = [&](std::uint16_t address) {
            return static_cast<std::int16_t>(module.readRegister(address).value_or(0));
        };
        SimTemperatures::Settings settings;
        if (options->drift)
            settings.driftSeed = options->seed + std::uint32_t(temperatures.size());
        settings.errorEvery = options->errorEvery;
        settings.silentEvery = options->silentEvery;
        SimTemperatures& t = temperatures.emplace_back(
            settings, SimDrift::Temperatures{reg(SimModule::RegTempCh1), reg(SimModule::RegTempCh2),
                                             reg(SimModule::RegBoardTemp)});
        if (t.active())
            module.setOnRequest([&t, start](SimModule& m) {
                t.apply(m, std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
            });
    }
    SimBus bus(modules);

    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("mk64d-sim: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    SimPtyServer server(bus, options->verbose);
    if (!options->tcpOnly) {
        if (const auto why = server.open(options->link)) {
            std::fprintf(stderr, "mk64d-sim: %s\n", why->c_str());
            return 1;
        }
        std::printf("%s\n", server.path().c_str());
    }
    std::optional<SimTcpServer> tcp;
    if (options->tcpPort) {
        tcp.emplace(bus, modules.front().line(), options->verbose);
        if (const auto why = tcp->listen(*options->tcpPort)) {
            std::fprintf(stderr, "mk64d-sim: %s\n", why->c_str());
            return 1;
        }
        std::printf("tcp://127.0.0.1:%d\n", tcp->port());
    }
    std::fflush(stdout);

    if (options->tcpOnly) {
        tcp->run(stopPipe[0]);
        return 0;
    }
    std::thread tcpThread;
    if (tcp)
        tcpThread = std::thread([&] { tcp->run(stopPipe[0]); });
    server.run(stopPipe[0]);
    // The pseudo-terminal ended (a signal or a vanished port): the TCP side ends with it.
    onStopSignal(0);
    if (tcpThread.joinable())
        tcpThread.join();
    return 0;
}
