/*
 * Queues each outcome with its attempt number; a later tell() or giveUp() moves m_attempt on, and
 * the outdated call then does nothing.
 */
#include "master/openoutcome.h"

void OpenOutcome::tell(std::function<void()> outcome) {
    const unsigned attempt = ++m_attempt;
    QMetaObject::invokeMethod(
        m_road,
        [this, attempt, outcome = std::move(outcome)] {
            if (attempt == m_attempt)
                outcome();
        },
        Qt::QueuedConnection);
}
