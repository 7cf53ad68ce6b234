/*
 * Reads a fixed set of registers over and over through the master and emits one Reading per round.
 * A round runs from beginReading() through sendNext() and onResult(), span by span, to
 * endReading(), which counts and emits it and then finishes or lets scheduleNext() begin or time
 * the next. While a lost port is being reopened, missingReading() stands in for the requests and
 * joins the same path at endReading(). m_running, m_inRequest and m_lost decide which results,
 * ticks and port signals still count.
 */
#include "client/readingloop.h"

#include "master/modbusmaster.h"
#include "platform/clock.h"
#include "platform/timer.h"
#include "platform/timerfactory.h"

#include <algorithm>

// m_spans is built from the member m_registers, since the parameter has been moved from by then;
// this needs m_registers to stay declared before m_spans.
ReadingLoop::ReadingLoop(ModbusMaster& master, std::uint8_t address,
                         std::vector<const RegisterName*> registers, int intervalMs, int count,
                         Clock& clock, TimerFactory& timers, QObject* parent)
    : QObject(parent), m_master(master), m_address(address), m_registers(std::move(registers)),
      m_spans(readSpans(m_registers)), m_intervalMs(std::max(0, intervalMs)),
      m_count(std::max(0, count)), m_clock(clock), m_timers(timers), m_timer(timers.createTimer()) {
    connect(m_timer.get(), &Timer::tick, this, [this] {
        // One wait gives one reading: the next wait is set by scheduleNext() when this reading has
        // ended.
        m_timer->stop();
        beginReading();
    });
    connect(&m_master, &ModbusMaster::finished, this, &ReadingLoop::onResult);
}

ReadingLoop::~ReadingLoop() = default;

std::int64_t ReadingLoop::elapsedMs() const {
    return ticksBetween(m_startTick, m_clock.tickCount());
}

void ReadingLoop::setReopen(std::optional<ReopenBackoff> backoff) {
    m_reopener.reset();
    if (!backoff)
        return;
    m_reopener = std::make_unique<PortReopener>(m_master.transport(), m_timers, *backoff);
    connect(m_reopener.get(), &PortReopener::opened, this, [this] {
        m_lost = false;
        // At interval 0 scheduleNext() sets no timer while the port is lost, so the loop would
        // stand still unless this signal began the next reading.
        if (m_running && m_intervalMs == 0)
            beginReading();
        // Else the next reading comes at its time, already set.
    });
    connect(m_reopener.get(), &PortReopener::failed, this, [this](const QString& why) {
        m_lostWhy = why;
        if (m_running && m_intervalMs == 0)
            missingReading();
    });
}

void ReadingLoop::start() {
    if (m_running)
        return;
    m_running = true;
    m_startTick = m_clock.tickCount();
    beginReading();
}

void ReadingLoop::stop() {
    if (!m_running)
        return;
    finish();
}

void ReadingLoop::beginReading() {
    if (!m_running)
        return;
    if (m_lost) {
        missingReading();
        return;
    }
    m_current = Reading{};
    m_current.number = m_readings + 1;
    m_current.atMs = elapsedMs();
    m_raw.assign(m_registers.size(), 0);
    m_span = 0;
    sendNext();
}

void ReadingLoop::sendNext() {
    if (m_span >= m_spans.size()) {
        m_current.ok = true;
        endReading();
        return;
    }
    const ReadSpan& span = m_spans[m_span];
    // Raised before send(), so that a result emitted from within the call is not dropped by
    // onResult().
    m_inRequest = true;
    if (!m_master.send(MasterRequest::readRegisters(
            m_address, span.first, static_cast<std::uint16_t>(span.registers.size())))) {
        m_inRequest = false;
        m_current.failure.outcome = RequestOutcome::NotSent;
        m_current.failure.detail = "the master is busy with another request";
        endReading();
    }
}

void ReadingLoop::onResult(const MasterResult& result) {
    // The signal comes from the master, not from this loop's request as such, so a result counts
    // only while the loop waits for one.
    if (!m_inRequest)
        return;
    m_inRequest = false;
    if (!m_running)
        return;
    if (result.outcome != RequestOutcome::Answered) {
        m_current.failure = result;
        endReading();
        return;
    }
    const ReadSpan& span = m_spans[m_span];
    for (std::size_t i = 0; i < span.registers.size() && i < result.values.size(); ++i) {
        const auto at = std::find(m_registers.begin(), m_registers.end(), span.registers[i]);
        m_raw[static_cast<std::size_t>(at - m_registers.begin())] = result.values[i];
    }
    ++m_span;
    sendNext();
}

void ReadingLoop::endReading() {
    if (m_current.ok)
        for (std::size_t i = 0; i < m_registers.size(); ++i)
            m_current.values.push_back({m_registers[i], m_raw[i]});
    else
        ++m_failures;
    ++m_readings;
    const bool lost = !m_current.ok && m_current.failure.outcome == RequestOutcome::PortGone;
    m_portGone = lost && !m_reopener;
    emit reading(m_current);
    if (!m_running)
        return; // stopped by a listener
    if (m_portGone || (m_count > 0 && m_readings >= m_count)) {
        finish();
        return;
    }
    // Missing readings report PortGone too; the test of m_lost keeps them from starting the
    // back-off anew.
    if (lost && !m_lost) {
        m_lost = true;
        m_lostWhy = m_current.failure.detail;
        m_reopener->reopenLater();
    }
    scheduleNext();
}

void ReadingLoop::missingReading() {
    m_current = Reading{};
    m_current.number = m_readings + 1;
    m_current.atMs = elapsedMs();
    m_current.failure.outcome = RequestOutcome::PortGone;
    m_current.failure.attempts = 0;
    m_current.failure.detail = m_lostWhy + "; reopening";
    endReading();
}

void ReadingLoop::scheduleNext() {
    // Back to back, a lost port's readings follow its opens.
    if (m_lost && m_intervalMs == 0)
        return;
    // Due times count from the start of the last reading: with 1000 ms, one begun at 5000 that
    // took 300 leaves a wait of 700. Had it taken 1200, the wait would be -200 and the next would
    // begin at once, at 6200, with its successor due at 7200: lost time is not caught up.
    const std::int64_t dueAt = m_current.atMs + m_intervalMs;
    const std::int64_t wait = dueAt - elapsedMs();
    if (wait <= 0) {
        beginReading();
        return;
    }
    m_timer->setInterval(static_cast<int>(wait));
    m_timer->start();
}

void ReadingLoop::finish() {
    m_running = false;
    m_timer->stop();
    if (m_reopener)
        m_reopener->cancel();
    emit finished();
}
