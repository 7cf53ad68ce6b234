#include "platform/qttimer.h"

QtTimer::QtTimer() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &Timer::tick);
}

void QtTimer::start() {
    // Starting a running timer keeps its countdown; with no interval set it does not tick
    // (a QTimer at 0 ms would fire on every pass of the event loop).
    m_enabled = true;
    if (!m_timer.isActive() && m_timer.interval() > 0)
        m_timer.start();
}

void QtTimer::stop() {
    m_enabled = false;
    m_timer.stop();
}

bool QtTimer::isActive() const {
    return m_enabled;
}

void QtTimer::setInterval(int ms) {
    m_timer.setInterval(ms);
    if (m_enabled && ms > 0)
        m_timer.start(); // a new interval restarts the countdown
    else if (ms <= 0)
        m_timer.stop();
}
int QtTimer::interval() const {
    return m_timer.interval();
}

std::unique_ptr<Timer> QtTimerFactory::createTimer() {
    return std::make_unique<QtTimer>();
}
