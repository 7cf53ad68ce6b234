/*
 * Puts several modules behind one mutex so that servers on different threads see a single line. A
 * request goes through all modules in order, and the first answer is returned. Line settings and
 * failure texts come from the first module, so the deque must not be empty. The mutex is not
 * recursive: the methods read the modules directly and do not call each other.
 */
#include "sim/simbus.h"

std::optional<SimModule::Reply> SimBus::receive(const ByteFrame& frame,
                                                const SimModule::Master& master, std::string& why) {
    const std::lock_guard lock(m_lock);
    std::optional<SimModule::Reply> reply;
    for (SimModule& module : m_modules) {
        // No early exit after an answer: a broadcast must still reach the modules behind the
        // first.
        auto answer = module.receive(frame, master);
        if (answer && !reply)
            reply = std::move(answer);
    }
    if (!reply) {
        why = "no reply";
        const SimModule& first = m_modules.front();
        if (!first.hears(master))
            why += ": line at " + std::to_string(master.baud) + " bit/s, module at " +
                   std::to_string(first.line().baud()) + " bit/s";
    }
    return reply;
}

bool SimBus::holds(int address) const {
    const std::lock_guard lock(m_lock);
    for (const SimModule& module : m_modules)
        if (module.stationAddress() == address)
            return true;
    return false;
}

SimModule::Line SimBus::line() const {
    const std::lock_guard lock(m_lock);
    return m_modules.front().line();
}

bool SimBus::vanished() const {
    const std::lock_guard lock(m_lock);
    for (const SimModule& module : m_modules)
        if (module.vanished())
            return true;
    return false;
}

// Two modules at 1 and 5 give "stations 1, 5, 9600 bit/s" at that speed.
std::string SimBus::describe() const {
    const std::lock_guard lock(m_lock);
    std::string text = m_modules.size() > 1 ? "stations" : "station";
    for (std::size_t i = 0; i < m_modules.size(); ++i)
        text += (i ? ", " : " ") + std::to_string(m_modules[i].stationAddress());
    return text + ", " + std::to_string(m_modules.front().line().baud()) + " bit/s";
}
