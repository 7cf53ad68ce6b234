// mk64d-sim: simulated MK64-D modules on a pseudo-terminal and, with --tcp, behind an
// RTU-over-TCP device server, with --modbus-tcp behind a Modbus TCP gateway.
#include "sim/simbus.h"
#include "sim/simmodbustcpserver.h"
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
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The read end goes to each server's run(), the write end to onStopSignal(). Both are global
// because a signal handler receives nothing but the signal number.
int stopPipe[2] = {-1, -1};

// write() is async-signal-safe, which stdio and locks are not, so the handler does nothing else.
// The threads and main also call it directly when a server returns. The result can be dropped: a
// write that fails because the pipe is full means it is already readable.
extern "C" void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = write(stopPipe[1], &byte, 1);
}

} // namespace

// Exit codes: 2 for bad options, 1 when the pipe or a server cannot be set up, 0 otherwise.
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
    if (options->version) {
        std::printf("mk64d-sim %s\n", MK64D_VERSION);
        return 0;
    }

    // One module per station address, each with its own registers and the same settings.
    std::deque<SimModule> modules;
    for (const int address : options->addresses) {
        SimModule& module = modules.emplace_back();
        module.setStationAddress(address);
        module.setLine({options->speedIndex, options->stopBits, options->parity});
        module.setAnswerMs(options->delayMs);
        module.faults() = options->faultsOf(address);
    }
    // --drift, --error-every, --silent-every: the temperatures request by request, from the
    // moment of start; each module drifts from its own seed.
    const auto start = std::chrono::steady_clock::now();
    // Each callback below keeps a reference to its element, so later additions must not move it. A
    // deque guarantees that for emplace_back; a vector could reallocate.
    std::deque<SimTemperatures> temperatures;
    for (SimModule& module : modules) {
        const auto reg = [&](std::uint16_t address) {
            // A register that cannot be read counts as 0. The cast keeps the 16 bits and reads
            // them as signed: 0xFFF6 becomes -10.
            return static_cast<std::int16_t>(module.readRegister(address).value_or(0));
        };
        SimTemperatures::Settings settings;
        // The size is taken before this module's entry is added, so with seed 7 the first module
        // drifts from 7 and the second from 8.
        if (options->drift)
            settings.driftSeed = options->seed + std::uint32_t(temperatures.size());
        settings.errorEvery = options->errorEvery;
        settings.silentEvery = options->silentEvery;
        SimTemperatures& t = temperatures.emplace_back(
            settings, SimDrift::Temperatures{reg(SimModule::RegTempCh1), reg(SimModule::RegTempCh2),
                                             reg(SimModule::RegBoardTemp)});
        // The start time is captured by value and is the same for all modules, so their drifts
        // share one time base.
        if (t.active())
            module.setOnRequest([&t, start](SimModule& m) {
                t.apply(m, std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
            });
    }
    SimBus bus(modules);

    // The pipe must exist before the handlers are installed, since a signal may arrive at once.
    // Non-blocking, so a full pipe cannot hang the handler.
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
    // Writing to a connection the peer has closed then fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    SimPtyServer server(bus, options->verbose, options->lineTiming, options->lineTrace);
    if (!options->tcpOnly) {
        if (const auto why = server.open(options->link)) {
            std::fprintf(stderr, "mk64d-sim: %s\n", why->c_str());
            return 1;
        }
        std::printf("%s\n", server.path().c_str());
    }
    // The TCP servers, each printing its address on a line of its own.
    std::vector<std::unique_ptr<SimTcpServer>> tcp;
    const auto serve = [&](std::unique_ptr<SimTcpServer> server, int port, const char* scheme) {
        // Listening happens before any thread starts, so a failure can return from main with
        // nothing to join.
        if (const auto why = server->listen(port)) {
            std::fprintf(stderr, "mk64d-sim: %s\n", why->c_str());
            return false;
        }
        std::printf("%s://127.0.0.1:%d\n", scheme, server->port());
        tcp.push_back(std::move(server));
        return true;
    };
    if (options->tcpPort &&
        !serve(std::make_unique<SimTcpServer>(bus, modules.front().line(), options->verbose),
               *options->tcpPort, "tcp"))
        return 1;
    if (options->modbusTcpPort &&
        !serve(std::make_unique<SimModbusTcpServer>(bus, modules.front().line(), options->verbose,
                                                    options->gatewayTimeoutMs),
               *options->modbusTcpPort, "modbus-tcp"))
        return 1;
    // Stdout is fully buffered when it is a pipe, and run() blocks: without the flush, a program
    // waiting for the addresses would not see them.
    std::fflush(stdout);

    // A server that ends (a signal or a vanished port) ends the others: the stop pipe stays
    // readable once written.
    std::vector<std::thread> threads;
    for (auto& tcpServer : tcp)
        threads.emplace_back([&tcpServer] {
            tcpServer->run(stopPipe[0]);
            onStopSignal(0);
        });
    // The pseudo-terminal is served on the main thread; with TCP only, main goes straight to the
    // joins.
    if (!options->tcpOnly) {
        server.run(stopPipe[0]);
        onStopSignal(0);
    }
    // The threads use the servers and the bus, so they must end before those locals are destroyed.
    for (std::thread& thread : threads)
        thread.join();
    return 0;
}
