#pragma once

#include <QObject>

#include <cstdint>
#include <memory>

// A one-shot timer to the microsecond, for waits that whole milliseconds would stretch (the
// 3.5-character silence of a serial line is 365 µs at 115200 bit/s). It fires once, never
// before its deadline, from the event loop; a deadline already past fires on the loop's next
// pass, never from within startAt().
class PreciseTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PreciseTimer() override = default;

    // Arms the timer for `deadlineUs` on its clock (PreciseTimers::nowUs()); a running timer
    // moves to the new deadline.
    virtual void startAt(std::int64_t deadlineUs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // The deadline last armed.
    virtual std::int64_t deadlineUs() const = 0;

signals:
    void expired();
};

// Makes precise timers and tells the time they count on: a monotonic clock in µs.
class PreciseTimers {
public:
    virtual ~PreciseTimers() = default;
    virtual std::int64_t nowUs() const = 0;
    virtual std::unique_ptr<PreciseTimer> createPreciseTimer() = 0;
};
