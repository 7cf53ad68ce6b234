#pragma once

#include "platform/clock.h"

#include <QElapsedTimer>

// Tick counter on the monotonic clock, truncated to 32 bits like a system tick count.
class QtClock final : public Clock {
public:
    QtClock();
    std::uint32_t tickCount() const override;

private:
    QElapsedTimer m_elapsed;
};
