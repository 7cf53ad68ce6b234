#pragma once

#include "platform/clock.h"
#include "platform/timer.h"
#include "platform/timerfactory.h"

#include <cstdint>
#include <vector>

class VirtualTimer;

// Virtual time for tests: nothing moves until the test advances the clock. Timers made by
// this clock tick exactly when the clock passes their due time; timers due at the same
// millisecond tick in the order they were armed.
class VirtualClock final : public Clock, public TimerFactory {
public:
    // `tickBase` is added to the virtual time to form the 32-bit tick count (to test its wrap).
    explicit VirtualClock(std::uint32_t tickBase = 0);
    ~VirtualClock() override;

    std::uint32_t tickCount() const override;
    std::unique_ptr<Timer> createTimer() override;

    // Milliseconds of virtual time since the clock was made.
    std::int64_t now() const { return m_now; }
    // Moves time forward by `ms`, ticking every timer that falls due on the way.
    void advance(std::int64_t ms);
    void advanceTo(std::int64_t atMs);
    // Advances to the next due time of any running timer and ticks it; false if none runs.
    bool advanceToNextTick();

private:
    friend class VirtualTimer;
    void arm(VirtualTimer* timer);
    void forget(VirtualTimer* timer);

    std::int64_t m_now = 0;
    std::uint32_t m_tickBase;
    std::uint64_t m_armCount = 0;
    std::vector<VirtualTimer*> m_timers;
};

class VirtualTimer final : public Timer {
    Q_OBJECT
public:
    explicit VirtualTimer(VirtualClock& clock) : m_clock(&clock) {}
    ~VirtualTimer() override;

    void start() override;
    void stop() override;
    bool isActive() const override { return m_active; }
    void setInterval(int ms) override;
    int interval() const override { return m_interval; }

    std::int64_t dueAt() const { return m_due; }
    // Enabled with no interval set, a timer does not tick (as the toolkit's timers).
    bool ticking() const { return m_active && m_interval > 0; }

private:
    friend class VirtualClock;
    VirtualClock* m_clock;
    bool m_active = false;
    int m_interval = 0;
    std::int64_t m_due = 0;
    std::uint64_t m_armOrder = 0;
};
