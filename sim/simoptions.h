#pragma once

#include "sim/simfaults.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Command line of mk64d-sim.
struct SimOptions {
    std::string link;
    int address = 1;                  // the first station
    std::vector<int> addresses;       // every station on the line, when --address is repeated
    std::optional<int> tcpPort;       // RTU over TCP on 127.0.0.1 (0: a free port)
    std::optional<int> modbusTcpPort; // Modbus TCP on 127.0.0.1 (0: a free port)
    bool tcpOnly = false;             // no pseudo-terminal beside them
    int speedIndex = 5;
    int stopBits = 0;
    int parity = 0;
    int delayMs = 5;
    SimFaults faults; // every module's
    // Faults of one module, "NAME[:ARG]" after its station address, in the order given; they
    // come on top of `faults`.
    std::vector<std::pair<int, std::string>> stationFaults;
    SimFaults faultsOf(int address) const;
    bool verbose = false;
    bool help = false;
    bool version = false;
    // The pseudo-terminal keeps a serial line's time in both directions.
    bool lineTiming = false;
    // With line timing: each request's silence before it, from the module's last reply, on
    // stderr.
    bool lineTrace = false;
    // The Modbus TCP gateway answers exception 0x0B for a unit silent this long (0: it passes
    // the silence on).
    int gatewayTimeoutMs = 0;
    // Temperatures that move (SimTemperatures): a drift from a seed, the error value on every
    // Nth request, no answer on every Mth (0: never).
    bool drift = false;
    std::uint32_t seed = 1;
    int errorEvery = 0;
    int silentEvery = 0;

    // The arguments after the program name; a bad one gives nullopt and a one-line reason.
    static std::optional<SimOptions> parse(const std::vector<std::string>& args,
                                           std::string& error);
    static std::string usage();
};
