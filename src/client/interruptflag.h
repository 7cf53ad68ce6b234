#pragma once

#include "client/interruptwatch.h"

// Ctrl+C (and SIGTERM) as a flag, set from the event loop. One at a time.
class InterruptFlag {
public:
    InterruptFlag();
    // Runs the events pending, a Ctrl+C among them.
    bool isSet() const;

private:
    InterruptWatch m_watch;
    bool m_set = false;
};
