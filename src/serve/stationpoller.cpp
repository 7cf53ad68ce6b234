/*
 * Polls one line as a chain of events rather than a loop. The constructor builds the request list
 * once; startCycle resets the index and sendNext sends the next request or, at the end, sets the
 * timer for the next cycle. Each result comes back through onFinished, which moves the chain on.
 * m_inFlight keeps the line to one request at a time and m_idle marks the wait between cycles,
 * when foreign requests may go at once. A lost port breaks the chain until onOpened begins a new
 * cycle.
 */
#include "serve/stationpoller.h"

#include "master/modbusmaster.h"
#include "master/portreopener.h"
#include "master/registernames.h"
#include "master/transport.h"
#include "platform/clock.h"
#include "platform/timer.h"
#include "platform/timerfactory.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcServePoll, "mk64d.serve.poll", QtInfoMsg)

StationPoller::StationPoller(Transport& transport, ModbusMaster& master, TimerFactory& timers,
                             Clock& clock, std::function<qint64()> nowMs, PollPlan plan,
                             QObject* parent)
    : QObject(parent), m_transport(transport), m_master(master), m_clock(clock),
      m_nowMs(std::move(nowMs)), m_plan(std::move(plan)),
      m_reopener(std::make_unique<PortReopener>(
          transport, timers,
          ReopenBackoff{m_plan.reopenFirstMs, m_plan.reopenMaxMs, m_plan.openTimeoutMs})),
      m_cycleTimer(timers.createTimer()) {
    // Names that are unknown or not readable are dropped here without a message, so they are never
    // requested.
    std::vector<const RegisterName*> registers;
    for (const auto& name : m_plan.names)
        if (const auto* reg = findRegisterName(name.toStdString()); reg && reg->readable)
            registers.push_back(reg);
    const auto spans = readSpans(registers);
    for (const int station : m_plan.stations) {
        // Creates the station's entry now, because startCycle and msUntilNextDue walk this map and
        // see only what is in it.
        m_rests[station];
        // The list runs station by station: two spans and stations 1 and 2 give 1/a, 1/b, 2/a,
        // 2/b. m_next is an index into it.
        for (const auto& span : spans) {
            Request request{station, span.first, {}};
            for (const auto* reg : span.registers)
                request.names.append(
                    QString::fromUtf8(reg->name.data(), qsizetype(reg->name.size())));
            m_requests.push_back(std::move(request));
        }
    }
    connect(m_cycleTimer.get(), &Timer::tick, this, [this] {
        // Stopped on its first tick, so each start of the timer yields a single cycle.
        m_cycleTimer->stop();
        startCycle();
    });
    connect(m_reopener.get(), &PortReopener::opened, this, &StationPoller::onOpened);
    connect(m_reopener.get(), &PortReopener::failed, this, &StationPoller::onOpenFailed);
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
    m_reopener->openNow();
}

void StationPoller::stop() {
    if (!m_running)
        return;
    // With a request in flight only the flag is set, and the handler of its result completes the
    // stop. Otherwise stopped() is emitted before this call returns.
    m_stopping = true;
    if (!m_inFlight)
        finishStop();
}

bool StationPoller::isResting(int station) const {
    const auto found = m_rests.find(station);
    return found != m_rests.end() && found->second.resting;
}

void StationPoller::onOpenFailed(const QString& error) {
    // A failure that arrives during or after a stop must end the retries, or the port would be
    // opened again later.
    if (!m_running || m_stopping) {
        m_reopener->cancel();
        return;
    }
    // portLost sets the same flag, so failed attempts after a loss stay quiet too; onOpened clears
    // it.
    if (!m_portReported) {
        qCWarning(lcServePoll).noquote()
            << m_transport.name() << "will not open:" << error << "- trying again";
        m_portReported = true;
        emit portChanged(false, error);
        for (const int station : m_plan.stations)
            emit requestEnded(station, RequestOutcome::PortGone, m_plan.names, error);
    }
}

void StationPoller::onOpened() {
    // An open that completes after a stop is undone, so the port is not left held.
    if (!m_running || m_stopping) {
        m_transport.close();
        return;
    }
    if (m_portReported)
        qCInfo(lcServePoll).noquote() << m_transport.name() << "open again";
    m_portOpen = true;
    m_portReported = false;
    emit portChanged(true, {});
    startCycle();
}

void StationPoller::startCycle() {
    if (!m_portOpen || m_stopping)
        return;
    // The timer fired while a foreign request holds the line. The cycle is only noted, and
    // onBetweenFinished starts it.
    if (m_inFlight) {
        m_cycleDue = true;
        return;
    }
    m_idle = false;
    m_cycleDue = false;
    m_cycleStart = m_clock.tickCount();
    m_next = 0;
    m_sentInCycle = 0;
    // Judged once per cycle against its start: with a rest since tick 5000 and a pause of 1000, a
    // cycle starting at 5900 finds the station not due, one at 6100 finds it due.
    for (auto& [station, rest] : m_rests)
        rest.due =
            rest.resting && ticksBetween(rest.since, m_cycleStart) >= std::uint32_t(rest.pauseMs);
    sendNext();
}

bool StationPoller::skipped(const Request& request) {
    auto& rest = m_rests[request.station];
    if (!rest.resting)
        return false;
    if (!rest.due)
        return true;
    // One request asks a resting station; the rest of its registers wait for its answer.
    rest.due = false;
    return false;
}

int StationPoller::msUntilNextDue() const {
    const auto now = m_clock.tickCount();
    int soonest = -1;
    for (const auto& [station, rest] : m_rests) {
        if (!rest.resting)
            continue;
        const auto waited = ticksBetween(rest.since, now);
        // The comparison comes first so that the difference cannot go negative: a pause of 4000
        // with 1500 waited leaves 2500, with 4200 waited 0. The smallest wins, and -1 means that
        // no station rests.
        const int left = waited >= std::uint32_t(rest.pauseMs) ? 0 : rest.pauseMs - int(waited);
        if (soonest < 0 || left < soonest)
            soonest = left;
    }
    return soonest;
}

// No module answered: a time-out on the line, or a gateway telling that its path to the unit is
// down (exception 10) or that the unit did not answer it in time (exception 11). Both cost the
// gateway's own time-out like a silence on our own line.
bool StationPoller::noModuleAnswered(const MasterResult& result) {
    if (result.outcome == RequestOutcome::TimedOut)
        return true;
    return result.outcome == RequestOutcome::Exception &&
           (result.exceptionCode == 0x0A || result.exceptionCode == 0x0B);
}

void StationPoller::noteOutcome(int station, const MasterResult& result) {
    auto& rest = m_rests[station];
    // Nothing was asked of the station: its rest stays as it was.
    if (result.outcome == RequestOutcome::PortGone || result.outcome == RequestOutcome::NotSent)
        return;
    // Any outcome that gets here breaks the silence, an exception with another code included,
    // since something other than silence came back for the station.
    if (!noModuleAnswered(result)) {
        rest.silentInRow = 0;
        if (rest.resting) {
            rest.resting = false;
            qCInfo(lcServePoll).noquote()
                << m_transport.name() << "station" << station << "answers again";
            emit restChanged(station, false, 0);
        }
        return;
    }
    ++rest.silentInRow;
    rest.since = m_clock.tickCount();
    if (rest.resting) {
        // The pause runs from the end of this latest silence. With the default plan it grows 1000,
        // 2000, 4000, 8000, 16000 and then stays at 30000, as 32000 is capped.
        rest.pauseMs = std::min(rest.pauseMs * 2, m_plan.restMaxMs);
        return;
    }
    // A limit of 0 or less turns resting off. With the default of 3, two silent requests are only
    // counted and the third starts the rest.
    if (m_plan.restAfterTimeouts <= 0 || rest.silentInRow < m_plan.restAfterTimeouts)
        return;
    rest.resting = true;
    // Not due, so the station's remaining requests in the current cycle are skipped as well.
    rest.due = false;
    rest.pauseMs = m_plan.restFirstMs;
    qCWarning(lcServePoll).noquote()
        << m_transport.name() << "station" << station << "did not answer" << rest.silentInRow
        << "requests in a row: resting, asked again after a pause of" << rest.pauseMs
        << "ms that doubles up to" << m_plan.restMaxMs << "ms";
    emit restChanged(station, true, rest.pauseMs);
}

void StationPoller::sendNext() {
    // A stop asked for while a request was in flight is completed here, before anything else is
    // sent.
    if (m_stopping) {
        finishStop();
        return;
    }
    if (!m_portOpen)
        return;
    while (m_next < m_requests.size() && skipped(m_requests[m_next]))
        ++m_next;
    // m_afterBetween makes the two kinds alternate: with poll requests P1 to P3 and B1, B2 queued,
    // the order is P1, B1, P2, B2, P3.
    if (m_next < m_requests.size() && !m_between.empty() && !m_afterBetween) {
        sendBetweenNow();
        return;
    }
    if (m_next >= m_requests.size()) {
        emit cycleEnded();
        const auto elapsed = ticksBetween(m_cycleStart, m_clock.tickCount());
        // The elapsed time is capped at the interval, so the wait never drops below 0: of 1000 ms,
        // 300 used leave 700, and 1400 used leave 0.
        int wait = m_plan.intervalMs - int(std::min(elapsed, std::uint32_t(m_plan.intervalMs)));
        if (m_sentInCycle == 0) {
            // Every station rests: the next cycle when the first of them is due.
            const int due = msUntilNextDue();
            // Without this an interval of 0 would start empty cycles back to back. With a station
            // due in 800 ms the wait becomes 800, and the 1 forces a timer wait even when the
            // pause has just run out.
            wait = std::max({wait, due, 1});
        }
        if (wait > 0) {
            m_cycleTimer->setInterval(wait);
            m_cycleTimer->start();
            // Has to be set before a foreign request goes out, because onBetweenFinished reads it
            // to tell a waiting poll from one in mid-cycle.
            m_idle = true;
            if (!m_between.empty())
                sendBetweenNow();
        } else {
            startCycle(); // the cycle took its interval or more: the next one at once
        }
        return;
    }
    const auto& request = m_requests[m_next];
    ++m_sentInCycle;
    // Set before the signal and the send: a listener that calls stop() then waits for this
    // request, and onFinished accepts its result.
    m_inFlight = true;
    m_afterBetween = false;
    emit requestSent(request.station);
    m_master.send(MasterRequest::readRegisters(std::uint8_t(request.station), request.first,
                                               std::uint16_t(request.names.size())));
}

void StationPoller::onFinished(const MasterResult& result) {
    // A result that comes while nothing is in flight belongs to no request of this poller.
    if (!m_inFlight)
        return;
    if (m_betweenInFlight) {
        onBetweenFinished(result);
        return;
    }
    m_inFlight = false;
    const auto request = m_requests[m_next];
    const RequestOutcome outcome = result.outcome;
    // portLost reports the loss for all stations, so this request gets no report of its own.
    // m_next stays put, because the cycle after reopening starts from the first request anyway.
    if (outcome == RequestOutcome::PortGone) {
        portLost(result.detail);
        if (m_stopping)
            finishStop();
        return;
    }
    if (outcome == RequestOutcome::Answered) {
        // One time for the whole answer, so registers read together carry the same stamp.
        const qint64 now = m_nowMs();
        // Bounded by the shorter list: three names with two values give two readings.
        for (qsizetype i = 0; i < request.names.size() && std::size_t(i) < result.values.size();
             ++i)
            emit reading({request.station, request.names[i], result.values[std::size_t(i)], now});
    }
    // Comes before requestEnded because listeners call isResting() from that signal and need the
    // new state.
    noteOutcome(request.station, result);
    QString detail = result.detail;
    if (outcome == RequestOutcome::Exception)
        detail = describe(result);
    emit requestEnded(request.station, outcome, request.names, detail);
    // Moves on after a failure too; the same registers are asked again in a later cycle, not at
    // once.
    ++m_next;
    sendNext();
}

void StationPoller::portLost(const QString& reason) {
    qCWarning(lcServePoll).noquote() << m_transport.name() << "lost:" << reason << "- reopening";
    m_transport.close();
    // Cleared before the signals and callbacks below, so a sendBetween made from one of them ends
    // at once instead of joining the queue.
    m_portOpen = false;
    m_portReported = true;
    m_cycleTimer->stop();
    emit portChanged(false, reason);
    for (const int station : m_plan.stations)
        emit requestEnded(station, RequestOutcome::PortGone, m_plan.names, reason);
    // Done before the test for stopping, so the owners of queued requests get their result in
    // either case.
    dropBetween(reason);
    if (m_stopping)
        return;
    m_reopener->reopenLater();
}

void StationPoller::finishStop() {
    dropBetween(u"stopping"_qs);
    m_reopener->cancel();
    m_cycleTimer->stop();
    // Makes stopped() come once per start, even if this is reached again.
    if (!m_running)
        return;
    m_running = false;
    m_transport.close();
    m_portOpen = false;
    emit stopped();
}

void StationPoller::sendBetween(const MasterRequest& request,
                                std::function<void(const MasterResult&)> done) {
    // `done` is called before this returns, so the caller must be ready for its result already
    // here.
    if (!m_running || m_stopping || !m_portOpen) {
        MasterResult result;
        result.outcome = RequestOutcome::PortGone;
        result.detail = m_stopping ? u"stopping"_qs : u"the port is not open"_qs;
        done(result);
        return;
    }
    m_between.push_back({request, std::move(done)});
    // In mid-cycle the request just stays queued, and sendNext picks it up between two of the
    // poll's.
    if (!m_inFlight && m_idle)
        sendBetweenNow();
}

// Needs a non-empty queue and a free line. The request stays at the front until its result comes,
// since its `done` is kept there.
void StationPoller::sendBetweenNow() {
    m_inFlight = true;
    m_betweenInFlight = true;
    m_afterBetween = true;
    m_master.send(m_between.front().request);
}

void StationPoller::onBetweenFinished(const MasterResult& result) {
    // Taken out before it is called, so a request added by the callback cannot disturb this entry.
    const auto done = std::move(m_between.front().done);
    m_between.pop_front();
    m_betweenInFlight = false;
    // Still in flight while its owner hears of it, so that a request it adds only waits its turn.
    done(result);
    m_inFlight = false;
    if (result.outcome == RequestOutcome::PortGone) {
        portLost(result.detail);
        if (m_stopping)
            finishStop();
        return;
    }
    // A stop comes first. In mid-cycle the poll resumes at m_next; while idle, a cycle that came
    // due goes ahead of further queued requests, so the queue cannot hold it back.
    if (m_stopping) {
        finishStop();
    } else if (!m_idle) {
        sendNext();
    } else if (m_cycleDue) {
        m_cycleDue = false;
        startCycle();
    } else if (!m_between.empty()) {
        sendBetweenNow();
    }
}

void StationPoller::dropBetween(const QString& reason) {
    MasterResult result;
    result.outcome = RequestOutcome::PortGone;
    result.detail = reason;
    // A request in flight ends through the master.
    const auto kept = m_between.begin() + (m_betweenInFlight ? 1 : 0);
    // With three queued and the first in flight, one stays and two are dropped. They move to a
    // local list before any callback runs, because a callback may call sendBetween, which can
    // change the queue.
    std::vector<Between> dropped(std::make_move_iterator(kept),
                                 std::make_move_iterator(m_between.end()));
    m_between.erase(kept, m_between.end());
    for (auto& between : dropped)
        between.done(result);
}
