#pragma once

#include "platform/clock.h"
#include "platform/precisetimer.h"
#include "platform/timer.h"
#include "platform/timerfactory.h"

#include <cstdint>
#include <vector>

class VirtualTimer;
class VirtualPreciseTimer;

// Virtual time for tests: nothing moves until the test advances the clock. Timers made by
// this clock tick exactly when the clock passes their due time; timers due at the same
// moment tick in the order they were armed. Time is kept in µs: millisecond timers and
// precise timers share it.
class VirtualClock final : public Clock, public TimerFactory, public PreciseTimers {
public:
    // `tickBase` is added to the virtual time to form the 32-bit tick count (to test its wrap).
    explicit VirtualClock(std::uint32_t tickBase = 0);
    ~VirtualClock() override;

    std::uint32_t tickCount() const override;
    std::unique_ptr<Timer> createTimer() override;
    std::int64_t nowUs() const override { return m_nowUs; }
    std::unique_ptr<PreciseTimer> createPreciseTimer() override;

    // Whole milliseconds of virtual time since the clock was made.
    std::int64_t now() const { return m_nowUs / 1000; }
    // Moves time forward by `ms`, ticking every timer that falls due on the way.
    void advance(std::int64_t ms);
    void advanceTo(std::int64_t atMs);
    void advanceUs(std::int64_t us);
    void advanceToUs(std::int64_t atUs);
    // Advances to the next due time of any running timer and ticks it; false if none runs.
    bool advanceToNextTick();

private:
    friend class VirtualTimer;
    friend class VirtualPreciseTimer;
    void arm(VirtualTimer* timer);
    void forget(VirtualTimer* timer);
    void forget(VirtualPreciseTimer* timer);
    // The running timer due first (by due time, then arm order): one of the two, or neither.
    std::pair<VirtualTimer*, VirtualPreciseTimer*> next() const;

    std::int64_t m_nowUs = 0;
    std::uint32_t m_tickBase;
    std::uint64_t m_armCount = 0;
    std::vector<VirtualTimer*> m_timers;
    std::vector<VirtualPreciseTimer*> m_precise;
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

    std::int64_t dueAt() const { return m_dueUs / 1000; }
    // Enabled with no interval set, a timer does not tick (as the toolkit's timers).
    bool ticking() const { return m_active && m_interval > 0; }

private:
    friend class VirtualClock;
    VirtualClock* m_clock;
    bool m_active = false;
    int m_interval = 0;
    std::int64_t m_dueUs = 0;
    std::uint64_t m_armOrder = 0;
};

class VirtualPreciseTimer final : public PreciseTimer {
    Q_OBJECT
public:
    explicit VirtualPreciseTimer(VirtualClock& clock) : m_clock(&clock) {}
    ~VirtualPreciseTimer() override;

    void startAt(std::int64_t deadlineUs) override;
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    std::int64_t deadlineUs() const override { return m_deadlineUs; }

private:
    friend class VirtualClock;
    VirtualClock* m_clock;
    bool m_active = false;
    std::int64_t m_deadlineUs = 0;
    std::uint64_t m_armOrder = 0;
};
