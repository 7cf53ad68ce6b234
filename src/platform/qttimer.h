#pragma once

#include "platform/timer.h"
#include "platform/timerfactory.h"

#include <QTimer>

// Timer on a QTimer with precise timing, so that a 50 ms poll ticks at 50 ms.
class QtTimer final : public Timer {
    Q_OBJECT
public:
    QtTimer();
    void start() override;
    void stop() override;
    bool isActive() const override;
    void setInterval(int ms) override;
    int interval() const override;

private:
    QTimer m_timer;
    bool m_enabled = false;
};

class QtTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<Timer> createTimer() override;
};
