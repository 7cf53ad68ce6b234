#pragma once

#include "platform/precisetimer.h"

#include <QTimer>

class QSocketNotifier;

// PreciseTimer on the Qt event loop. On Linux a timer file descriptor (CLOCK_MONOTONIC,
// absolute deadline, nanoseconds) wakes the loop through a socket notifier; elsewhere a
// precise QTimer waits the whole milliseconds and the last fraction is waited out on the next
// passes of the loop.
class QtPreciseTimer final : public PreciseTimer {
    Q_OBJECT
public:
    QtPreciseTimer();
    ~QtPreciseTimer() override;

    void startAt(std::int64_t deadlineUs) override;
    void stop() override;
    bool isActive() const override { return m_active; }
    std::int64_t deadlineUs() const override { return m_deadlineUs; }

private:
    void check();

    bool m_active = false;
    std::int64_t m_deadlineUs = 0;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_fallback;
};

class QtPreciseTimers final : public PreciseTimers {
public:
    // CLOCK_MONOTONIC (std::chrono::steady_clock), in µs.
    std::int64_t nowUs() const override;
    std::unique_ptr<PreciseTimer> createPreciseTimer() override;
};
