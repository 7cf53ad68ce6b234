#pragma once

#include <memory>

class Timer;

// Makes stopped timers with no interval set (interval 0).
class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<Timer> createTimer() = 0;
};
