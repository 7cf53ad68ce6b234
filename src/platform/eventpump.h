#pragma once

// Runs every queued window event (clicks, timer ticks, repaints) inside the current
// handler and returns when none is left.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void processPending() = 0;
};
