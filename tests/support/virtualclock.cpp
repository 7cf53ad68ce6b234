/*
 * Drives virtual time as a small event queue: the clock lists the timers it made without owning
 * them, picks the one due first, moves the time to it and emits its signal. All the advance
 * functions end in advanceToUs(), which repeats this until nothing more is due. Timers and clock
 * may be destroyed in either order, as each side clears its link to the other.
 */
#include "support/virtualclock.h"

#include <algorithm>

VirtualClock::VirtualClock(std::uint32_t tickBase) : m_tickBase(tickBase) {}

VirtualClock::~VirtualClock() {
    for (VirtualTimer* timer : m_timers)
        timer->m_clock = nullptr;
    for (VirtualPreciseTimer* timer : m_precise)
        timer->m_clock = nullptr;
}

std::uint32_t VirtualClock::tickCount() const {
    // Wraps modulo 2^32: a base of 0xFFFFFFF0 reads 0 after 16 ms.
    return m_tickBase + static_cast<std::uint32_t>(now());
}

std::unique_ptr<Timer> VirtualClock::createTimer() {
    auto timer = std::make_unique<VirtualTimer>(*this);
    m_timers.push_back(timer.get());
    return timer;
}

std::unique_ptr<PreciseTimer> VirtualClock::createPreciseTimer() {
    auto timer = std::make_unique<VirtualPreciseTimer>(*this);
    m_precise.push_back(timer.get());
    return timer;
}

void VirtualClock::arm(VirtualTimer* timer) {
    // At 2500 µs an interval of 10 ms falls due at 12500 µs.
    timer->m_dueUs = m_nowUs + std::int64_t(timer->m_interval) * 1000;
    timer->m_armOrder = ++m_armCount;
}

void VirtualClock::forget(VirtualTimer* timer) {
    std::erase(m_timers, timer);
}

void VirtualClock::forget(VirtualPreciseTimer* timer) {
    std::erase(m_precise, timer);
}

// Finds the earliest of each kind, then compares the two. The arm counter is shared by both kinds,
// so it settles a tie between them as well.
std::pair<VirtualTimer*, VirtualPreciseTimer*> VirtualClock::next() const {
    VirtualTimer* timer = nullptr;
    for (VirtualTimer* t : m_timers) {
        if (!t->ticking())
            continue;
        if (!timer || t->m_dueUs < timer->m_dueUs ||
            (t->m_dueUs == timer->m_dueUs && t->m_armOrder < timer->m_armOrder))
            timer = t;
    }
    VirtualPreciseTimer* precise = nullptr;
    for (VirtualPreciseTimer* t : m_precise) {
        if (!t->m_active)
            continue;
        if (!precise || t->m_deadlineUs < precise->m_deadlineUs ||
            (t->m_deadlineUs == precise->m_deadlineUs && t->m_armOrder < precise->m_armOrder))
            precise = t;
    }
    if (timer && precise) {
        const bool preciseFirst =
            precise->m_deadlineUs < timer->m_dueUs ||
            (precise->m_deadlineUs == timer->m_dueUs && precise->m_armOrder < timer->m_armOrder);
        return preciseFirst ? std::pair<VirtualTimer*, VirtualPreciseTimer*>{nullptr, precise}
                            : std::pair<VirtualTimer*, VirtualPreciseTimer*>{timer, nullptr};
    }
    return {timer, precise};
}

bool VirtualClock::advanceToNextTick() {
    const auto [timer, precise] = next();
    if (precise) {
        // A deadline already past expires now; time never runs backwards.
        m_nowUs = std::max(m_nowUs, precise->m_deadlineUs);
        precise->m_active = false; // one shot: a listener may arm it again
        emit precise->expired();
        return true;
    }
    if (!timer)
        return false;
    m_nowUs = std::max(m_nowUs, timer->m_dueUs);
    // Re-arm before the tick so that a listener's stop() or restart wins.
    arm(timer);
    emit timer->tick();
    return true;
}

void VirtualClock::advanceToUs(std::int64_t atUs) {
    for (;;) {
        const auto [timer, precise] = next();
        // With no timer running, the due time is set just past the target, which ends the loop. A
        // timer due exactly at the target still ticks: with a 10 ms interval, advancing 30 ms from
        // its start ticks at 10, 20 and 30.
        const std::int64_t due =
            precise ? precise->m_deadlineUs : (timer ? timer->m_dueUs : atUs + 1);
        if (due > atUs)
            break;
        advanceToNextTick();
    }
    // A listener may itself have advanced the clock beyond the target.
    m_nowUs = std::max(m_nowUs, atUs);
}

void VirtualClock::advanceTo(std::int64_t atMs) {
    advanceToUs(atMs * 1000);
}

void VirtualClock::advance(std::int64_t ms) {
    advanceToUs(m_nowUs + ms * 1000);
}

void VirtualClock::advanceUs(std::int64_t us) {
    advanceToUs(m_nowUs + us);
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
    // A stopped timer only remembers the interval. One started with interval 0 begins to tick
    // after this.
    if (m_active && m_clock)
        m_clock->arm(this);
}

VirtualPreciseTimer::~VirtualPreciseTimer() {
    if (m_clock)
        m_clock->forget(this);
}

// Takes an absolute time on the clock, not a delay. Calling it again replaces the deadline and
// puts the timer last among those due at the same moment.
void VirtualPreciseTimer::startAt(std::int64_t deadlineUs) {
    if (!m_clock)
        return;
    m_active = true;
    m_deadlineUs = deadlineUs;
    m_armOrder = ++m_clock->m_armCount;
}
