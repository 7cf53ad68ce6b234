/*
 * Alternates between a TransportOpener, which makes one try, and a timer, which waits for the
 * next. A failed try starts the timer, its tick starts the opener, and an open that succeeds sets
 * m_waitMs back to the first wait.
 */
#include "master/portreopener.h"

#include "master/transport.h"
#include "master/transportopener.h"
#include "platform/timer.h"
#include "platform/timerfactory.h"

#include <algorithm>

PortReopener::PortReopener(Transport& transport, TimerFactory& timers, ReopenBackoff backoff,
                           QObject* parent)
    : QObject(parent), m_transport(transport), m_backoff(backoff),
      m_opener(std::make_unique<TransportOpener>(transport, timers, backoff.openTimeoutMs)),
      m_timer(timers.createTimer()), m_waitMs(backoff.firstMs) {
    connect(m_timer.get(), &Timer::tick, this, [this] {
        // Stopped by hand so that one wait gives one try.
        m_timer->stop();
        tryOpen();
    });
    connect(m_opener.get(), &TransportOpener::opened, this, [this] {
        m_waitMs = m_backoff.firstMs;
        emit opened();
    });
    connect(m_opener.get(), &TransportOpener::failed, this, [this](const QString& reason) {
        // Read before scheduleTry() doubles it, so the signal tells the wait now running. The
        // timer starts before the signal, so a slot may call cancel() and end it.
        const int retryIn = m_waitMs;
        scheduleTry();
        emit failed(reason, retryIn);
    });
}

PortReopener::~PortReopener() = default;

void PortReopener::openNow() {
    m_timer->stop();
    m_waitMs = m_backoff.firstMs;
    tryOpen();
}

void PortReopener::reopenLater() {
    m_opener->cancel();
    m_transport.close();
    scheduleTry();
}

void PortReopener::cancel() {
    m_timer->stop();
    m_opener->cancel();
}

bool PortReopener::active() const {
    return m_opener->pending() || m_timer->isActive();
}

void PortReopener::tryOpen() {
    m_opener->start();
}

void PortReopener::scheduleTry() {
    m_timer->setInterval(m_waitMs);
    m_timer->start();
    // With the defaults the waits are 1000, 2000, 4000, 8000, 16000 and then 30000 ms. The inner
    // maximum keeps the wait from sinking below firstMs when maxMs is smaller.
    m_waitMs = std::min(m_waitMs * 2, std::max(m_backoff.firstMs, m_backoff.maxMs));
}
