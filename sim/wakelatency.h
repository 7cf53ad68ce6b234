#pragma once

#include <optional>
#include <string>

// Keeps the machine's processors out of idle states that are slow to wake from, for as long as
// it lives: the kernel's PM QoS request through /dev/cpu_dma_latency, which the kernel drops
// when the file is closed. A byte handed across a pseudo-terminal is moved on by a kernel
// worker; woken from a deep idle state (a halted processor of a virtual machine above all) it
// comes 100 µs and more late, with the request held some 10 µs.
class WakeLatencyHold {
public:
    WakeLatencyHold() = default;
    ~WakeLatencyHold();
    WakeLatencyHold(const WakeLatencyHold&) = delete;
    WakeLatencyHold& operator=(const WakeLatencyHold&) = delete;

    // Asks for wake-ups without delay; the reason when the request could not be made (the
    // device is root's only).
    std::optional<std::string> hold();

private:
    int m_fd = -1;
};
