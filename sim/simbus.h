#pragma once

#include "sim/simmodule.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>

// Several simulated modules on one RS-485 line, each with its own station address and
// registers, as the servers of the line see them. Every request reaches every module; the one
// addressed answers (for the broadcast address each would: the first one's reply is taken).
// Safe to use from the pseudo-terminal's and the TCP server's threads at once.
class SimBus {
public:
    // The modules live as long as the bus.
    explicit SimBus(std::deque<SimModule>& modules) : m_modules(modules) {}

    // The reply to one request heard at `master`'s settings, and why there is none.
    std::optional<SimModule::Reply> receive(const ByteFrame& frame, const SimModule::Master& master,
                                            std::string& why);
    // Whether a module of the line has this station address.
    bool holds(int address) const;
    // The line settings of the first module: they pace the line's frames.
    SimModule::Line line() const;
    // The port is gone once any module's vanish fault has come due.
    bool vanished() const;
    std::string describe() const;

private:
    std::deque<SimModule>& m_modules;
    mutable std::mutex m_lock;
};
