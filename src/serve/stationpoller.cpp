#include "serve/stationpoller.h"

#include "master/modbusmaster.h"
#include "master/registernames.h"
#include "master/transport.h"
#include "platform/clock.h"
#include "platform/timer.h"
#include "platform/timerfactory.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcServePoll, "mk64d.serve.poll", QtInfoMsg)

namespace {

RequestOutcome outcomeOf(MasterStatus status) {
    switch (status) {
    case MasterStatus::Ok:
        return RequestOutcome::Answered;
    case MasterStatus::Exception:
        return RequestOutcome::Exception;
    case MasterStatus::TimeOut:
        return RequestOutcome::TimedOut;
    case MasterStatus::BadFrame:
        return RequestOutcome::BadFrame;
    case MasterStatus::PortGone:
        break;
    }
    return RequestOutcome::PortGone;
}

} // namespace

StationPoller::StationPoller(Transport& transport, ModbusMaster& master, TimerFactory& timers,
                             Clock& clock, std::function<qint64()> nowMs, PollPlan plan,
                             QObject* parent)
    : QObject(parent), m_transport(transport), m_master(master), m_clock(clock),
      m_nowMs(std::move(nowMs)), m_plan(std::move(plan)), m_cycleTimer(timers.createTimer()),
      m_reopenTimer(timers.createTimer()) {
    std::vector<const RegisterName*> registers;
    for (const auto& name : m_plan.names)
        if (const auto* reg = findRegisterName(name.toStdString()); reg && reg->readable)
            registers.push_back(reg);
    const auto spans = readSpans(registers);
    for (const int station : m_plan.stations) {
        for (const auto& span : spans) {
            Request request{station, span.first, {}};
            for (const auto* reg : span.registers)
                request.names.append(
                    QString::fromUtf8(reg->name.data(), qsizetype(reg->name.size())));
            m_requests.push_back(std::move(request));
        }
    }
    connect(m_cycleTimer.get(), &Timer::tick, this, [this] {
        m_cycleTimer->stop();
        startCycle();
    });
    connect(m_reopenTimer.get(), &Timer::tick, this, [this] {
        m_reopenTimer->stop();
        tryOpen();
    });
    connect(&m_master, &ModbusMaster::finished, this, &StationPoller::onFinished);
    connect(&m_transport, &Transport::gone, this, [this](const QString& reason) {
        // Lost between requests; a request in flight ends as PortGone through the master.
        if (!m_inFlight && m_portOpen)
            portLost(reason);
    });
}

StationPoller::~StationPoller() = default;

void StationPoller::start() {
    m_running = true;
    m_stopping = false;
    m_reopenDelayMs = m_plan.reopenFirstMs;
    tryOpen();
}

void StationPoller::stop() {
    if (!m_running)
        return;
    m_stopping = true;
    if (!m_inFlight)
        finishStop();
}

void StationPoller::tryOpen() {
    if (!m_running || m_stopping)
        return;
    if (const auto error = m_transport.open()) {
        if (!m_portReported) {
            qCWarning(lcServePoll).noquote()
                << m_transport.name() << "will not open:" << *error << "- trying again";
            m_portReported = true;
            emit portChanged(false, *error);
            for (const int station : m_plan.stations)
                emit requestEnded(station, RequestOutcome::PortGone, m_plan.names, *error);
        }
        m_reopenTimer->setInterval(m_reopenDelayMs);
        m_reopenTimer->start();
        m_reopenDelayMs = std::min(m_reopenDelayMs * 2, m_plan.reopenMaxMs);
        return;
    }
    if (m_portReported)
        qCInfo(lcServePoll).noquote() << m_transport.name() << "open again";
    m_portOpen = true;
    m_portReported = false;
    m_reopenDelayMs = m_plan.reopenFirstMs;
    emit portChanged(true, {});
    startCycle();
}

void StationPoller::startCycle() {
    if (!m_portOpen || m_stopping)
        return;
    m_cycleStart = m_clock.tickCount();
    m_next = 0;
    sendNext();
}

void StationPoller::sendNext() {
    if (m_stopping) {
        finishStop();
        return;
    }
    if (!m_portOpen)
        return;
    if (m_next >= m_requests.size()) {
        emit cycleEnded();
        const auto elapsed = ticksBetween(m_cycleStart, m_clock.tickCount());
        if (m_requests.empty() || elapsed < std::uint32_t(m_plan.intervalMs)) {
            m_cycleTimer->setInterval(std::max(1, m_plan.intervalMs - int(elapsed)));
            m_cycleTimer->start();
        } else {
            startCycle(); // the cycle took its interval or more: the next one at once
        }
        return;
    }
    const auto& request = m_requests[m_next];
    m_inFlight = true;
    emit requestSent(request.station);
    m_master.send(MasterRequest::readRegisters(std::uint8_t(request.station), request.first,
                                               std::uint16_t(request.names.size())));
}

void StationPoller::onFinished(const MasterResult& result) {
    if (!m_inFlight)
        return;
    m_inFlight = false;
    const auto request = m_requests[m_next];
    const auto outcome = outcomeOf(result.status);
    if (outcome == RequestOutcome::PortGone) {
        portLost(result.detail);
        if (m_stopping)
            finishStop();
        return;
    }
    if (outcome == RequestOutcome::Answered) {
        const qint64 now = m_nowMs();
        for (qsizetype i = 0; i < request.names.size() && std::size_t(i) < result.values.size();
             ++i)
            emit reading({request.station, request.names[i], result.values[std::size_t(i)], now});
    }
    QString detail = result.detail;
    if (outcome == RequestOutcome::Exception)
        detail = describe(result);
    emit requestEnded(request.station, outcome, request.names, detail);
    ++m_next;
    sendNext();
}

void StationPoller::portLost(const QString& reason) {
    qCWarning(lcServePoll).noquote() << m_transport.name() << "lost:" << reason << "- reopening";
    m_transport.close();
    m_portOpen = false;
    m_portReported = true;
    m_cycleTimer->stop();
    emit portChanged(false, reason);
    for (const int station : m_plan.stations)
        emit requestEnded(station, RequestOutcome::PortGone, m_plan.names, reason);
    if (m_stopping)
        return;
    m_reopenTimer->setInterval(m_reopenDelayMs);
    m_reopenTimer->start();
    m_reopenDelayMs = std::min(m_reopenDelayMs * 2, m_plan.reopenMaxMs);
}

void StationPoller::finishStop() {
    m_cycleTimer->stop();
    m_reopenTimer->stop();
    if (!m_running)
        return;
    m_running = false;
    m_transport.close();
    m_portOpen = false;
    emit stopped();
}
