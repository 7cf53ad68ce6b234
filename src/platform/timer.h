#pragma once

#include <QObject>

// A toolkit timer as the console uses it: start, stop, interval, and a tick signal.
// Every listener of one tick is called in the order it was connected (direct
// connections), so the owner that connects first runs first.
class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Timer() override = default;

    // Starting a stopped timer puts its first tick one full interval later;
    // stop() then start() restarts the countdown.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // Reading the interval back gives the last value set.
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;

    void setEnabled(bool on) { on ? start() : stop(); }

signals:
    void tick();
};
