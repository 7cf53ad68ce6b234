#include "master/transportopener.h"

#include "master/transport.h"
#include "platform/timer.h"
#include "platform/timerfactory.h"

TransportOpener::TransportOpener(Transport& transport, TimerFactory& timers, int timeoutMs,
                                 QObject* parent)
    : QObject(parent), m_transport(transport), m_timer(timers.createTimer()),
      m_timeoutMs(timeoutMs) {
    m_timer->setInterval(m_timeoutMs);
    connect(m_timer.get(), &Timer::tick, this, &TransportOpener::onTimeout);
    connect(&m_transport, &Transport::opened, this, [this] {
        if (!m_pending)
            return;
        m_pending = false;
        m_timer->stop();
        emit opened();
    });
    connect(&m_transport, &Transport::openFailed, this, [this](const QString& reason) {
        if (!m_pending)
            return;
        m_pending = false;
        m_timer->stop();
        emit failed(reason);
    });
}

TransportOpener::~TransportOpener() = default;

void TransportOpener::start() {
    if (m_pending)
        cancel();
    m_pending = true;
    m_timer->stop();
    m_timer->start();
    m_transport.open();
}

void TransportOpener::cancel() {
    if (!m_pending)
        return;
    m_pending = false;
    m_timer->stop();
    m_transport.close();
}

void TransportOpener::onTimeout() {
    m_timer->stop();
    if (!m_pending)
        return;
    m_pending = false;
    m_transport.close();
    emit failed(QString("%1: not open after %2 ms").arg(m_transport.name()).arg(m_timeoutMs));
}
