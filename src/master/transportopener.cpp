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
        if (settle())
            emit opened();
    });
    connect(&m_transport, &Transport::openFailed, this, [this](const QString& reason) {
        if (settle())
            emit failed(reason);
    });
}

TransportOpener::~TransportOpener() = default;

void TransportOpener::start() {
    cancel();
    m_pending = true;
    m_timer->start();
    m_transport.open();
}

void TransportOpener::cancel() {
    if (settle())
        m_transport.close();
}

bool TransportOpener::settle() {
    if (!m_pending)
        return false;
    m_pending = false;
    m_timer->stop();
    return true;
}

void TransportOpener::onTimeout() {
    if (!settle())
        return;
    m_transport.close();
    emit failed(QString("%1: not open after %2 ms").arg(m_transport.name()).arg(m_timeoutMs));
}
