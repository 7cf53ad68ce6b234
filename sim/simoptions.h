#pragma once

#include "sim/simfaults.h"

#include <optional>
#include <string>
#include <vector>

// Command line of mk64d-sim.
struct SimOptions {
    std::string link;
    int address = 1;
    int speedIndex = 5;
    int stopBits = 0;
    int parity = 0;
    int delayMs = 5;
    SimFaults faults;
    bool verbose = false;
    bool help = false;

    // The arguments after the program name; a bad one gives nullopt and a one-line reason.
    static std::optional<SimOptions> parse(const std::vector<std::string>& args,
                                           std::string& error);
    static std::string usage();
};
