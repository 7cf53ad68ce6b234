#pragma once

#include <QObject>

#include <functional>

// The outcome of a road's open, told from the event loop and never from within open(). Telling
// one drops any told before it and not yet run; giveUp() drops them all, so that nothing comes
// of an open given up.
class OpenOutcome {
public:
    explicit OpenOutcome(QObject* road) : m_road(road) {}

    // Runs `outcome` at the next pass of the road's event loop unless given up before.
    void tell(std::function<void()> outcome);
    void giveUp() { ++m_attempt; }

private:
    QObject* m_road;
    unsigned m_attempt = 0; // tells a queued outcome from one given up since
};
