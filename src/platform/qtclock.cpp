#include "platform/qtclock.h"

QtClock::QtClock() {
    m_elapsed.start();
}

std::uint32_t QtClock::tickCount() const {
    // The monotonic reading in ms (reference point plus time since start); its low 32 bits
    // wrap like a tick count.
    return static_cast<std::uint32_t>(m_elapsed.msecsSinceReference() + m_elapsed.elapsed());
}
