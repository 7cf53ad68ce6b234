#include "support/virtualclock.h"

#include <algorithm>

VirtualClock::VirtualClock(std::uint32_t tickBase) : m_tickBase(tickBase) {}

VirtualClock::~VirtualClock() {
    for (VirtualTimer* timer : m_timers)
        timer->m_clock = nullptr;
}

std::uint32_t VirtualClock::tickCount() const {
    return m_tickBase + static_cast<std::uint32_t>(m_now);
}

std::unique_ptr<Timer> VirtualClock::createTimer() {
    auto timer = std::make_unique<VirtualTimer>(*this);
    m_timers.push_back(timer.get());
    return timer;
}

void VirtualClock::arm(VirtualTimer* timer) {
    timer->m_due = m_now + timer->m_interval;
    timer->m_armOrder = ++m_armCount;
}

void VirtualClock::forget(VirtualTimer* timer) {
    std::erase(m_timers, timer);
}

bool VirtualClock::advanceToNextTick() {
    VirtualTimer* next = nullptr;
    for (VirtualTimer* timer : m_timers) {
        if (!timer->ticking())
            continue;
        if (!next || timer->m_due < next->m_due ||
            (timer->m_due == next->m_due && timer->m_armOrder < next->m_armOrder))
            next = timer;
    }
    if (!next)
        return false;
    m_now = std::max(m_now, next->m_due);
    // Re-arm before the tick so that a listener's stop() or restart wins.
    arm(next);
    emit next->tick();
    return true;
}

void VirtualClock::advanceTo(std::int64_t atMs) {
    for (;;) {
        std::int64_t due = -1;
        for (VirtualTimer* timer : m_timers)
            if (timer->ticking() && (due < 0 || timer->m_due < due))
                due = timer->m_due;
        if (due < 0 || due > atMs)
            break;
        advanceToNextTick();
    }
    m_now = std::max(m_now, atMs);
}

void VirtualClock::advance(std::int64_t ms) {
    advanceTo(m_now + ms);
}

VirtualTimer::~VirtualTimer() {
    if (m_clock)
        m_clock->forget(this);
}

void VirtualTimer::start() {
    // Starting a running timer keeps its countdown, as the toolkit's Enabled = True does.
    if (m_active || !m_clock)
        return;
    m_active = true;
    m_clock->arm(this);
}

void VirtualTimer::stop() {
    m_active = false;
}

void VirtualTimer::setInterval(int ms) {
    // Changing the interval of a running timer restarts its countdown, as QTimer does.
    m_interval = ms;
    if (m_active && m_clock)
        m_clock->arm(this);
}
