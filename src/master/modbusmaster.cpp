#include "master/modbusmaster.h"

#include "master/transport.h"
#include "master/transportopener.h"
#include "modbus/hexexcerpt.h"
#include "platform/precisetimer.h"
#include "platform/timer.h"
#include "platform/timerfactory.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcMaster, "mk64d.master", QtWarningMsg)

ModbusMaster::ModbusMaster(Transport& transport, TimerFactory& timers, PreciseTimers& precise,
                           MasterSettings settings, QObject* parent)
    : QObject(parent), m_transport(transport), m_settings(settings),
      m_deadline(timers.createTimer()), m_silence(timers.createTimer()), m_precise(precise),
      m_gap(precise.createPreciseTimer()) {
    m_transport.setArrivalClock(&m_precise);
    connect(&m_transport, &Transport::opened, this, &ModbusMaster::onOpened);
    // Made after the connection above, so that a new connection is settled (input dropped, the
    // gap begun) by the time the request waiting for it goes on.
    m_reconnect = std::make_unique<TransportOpener>(transport, timers);
    connect(&m_transport, &Transport::bytesArrived, this, &ModbusMaster::onBytes);
    connect(&m_transport, &Transport::gone, this, &ModbusMaster::onGone);
    connect(&m_transport, &Transport::closedByPeer, this, &ModbusMaster::onClosedByPeer);
    connect(m_reconnect.get(), &TransportOpener::opened, this, [this] {
        if (m_busy)
            attemptWhenQuiet();
    });
    connect(m_reconnect.get(), &TransportOpener::failed, this, &ModbusMaster::onReconnectFailed);
    connect(&m_transport, &Transport::badFrame, this, &ModbusMaster::onBadFrame);
    connect(m_deadline.get(), &Timer::tick, this, &ModbusMaster::onDeadline);
    connect(m_silence.get(), &Timer::tick, this, &ModbusMaster::onSilence);
    connect(m_gap.get(), &PreciseTimer::expired, this, &ModbusMaster::onQuiet);
}

ModbusMaster::~ModbusMaster() {
    m_transport.setArrivalClock(nullptr);
}

bool ModbusMaster::send(const MasterRequest& request) {
    if (m_busy)
        return false;
    m_busy = true;
    m_request = request;
    m_attempts = 0;
    m_reconnected = false;
    attemptWhenQuiet();
    return true;
}

void ModbusMaster::attemptWhenQuiet() {
    m_onLine = false;
    if (m_quiet) {
        attempt();
        return;
    }
    m_waiting = true;
    // A line that never falls silent (noise, another master, a wrong rate) must not hold the
    // request for ever: beyond the silence due now, it waits at most the time-out.
    const std::int64_t leftUs = std::max<std::int64_t>(0, m_gap->deadlineUs() - m_precise.nowUs());
    m_deadline->stop();
    m_deadline->setInterval(m_settings.timeoutMs + static_cast<int>((leftUs + 999) / 1000));
    m_deadline->start();
}

void ModbusMaster::lineBusy(std::int64_t fromUs, double busyUs) {
    // A road without a serial line between frames needs no silence at all.
    const int gapUs = m_transport.interFrameGapUs();
    if (gapUs <= 0)
        return;
    m_quiet = false;
    m_gap->startAt(fromUs + std::llround(busyUs) + gapUs);
}

void ModbusMaster::onQuiet() {
    m_gap->stop();
    m_quiet = true;
    if (!m_waiting)
        return;
    m_waiting = false;
    m_deadline->stop();
    if (m_busy)
        attempt();
}

void ModbusMaster::onOpened() {
    m_goneReason.clear();
    // A late reply to an earlier exchange may still be on the wire: wait for silence.
    m_transport.discardInput();
    lineBusy(m_precise.nowUs(), 0);
}

void ModbusMaster::attempt() {
    if (m_transport.peerClosed()) {
        reconnect();
        return;
    }
    // Whatever came before this request is not its reply.
    m_transport.discardInput();
    m_buffer.clear();
    m_silence->stop();
    qCDebug(lcMaster) << "TX" << m_request.address << hexExcerpt(m_request.pdu.bytes()).c_str();
    if (!m_transport.send(m_request)) {
        // A port that went between requests is told by why it went.
        fail(RequestOutcome::PortGone, m_goneReason.isEmpty()
                                           ? m_transport.name() + ": the port takes no bytes"
                                           : m_goneReason);
        return;
    }
    ++m_attempts; // a request sent, which the module may have taken
    m_onLine = true;
    const auto line = m_transport.line();
    const double requestMs = line.lineMs(m_request.requestChars());
    // The write went to the driver at once: its last byte leaves the wire its line time later.
    lineBusy(m_precise.nowUs(), 1000.0 * requestMs);
    const double lineMs = requestMs + line.lineMs(m_request.replyChars());
    m_deadline->stop();
    m_deadline->setInterval(m_settings.timeoutMs + static_cast<int>(std::ceil(lineMs)));
    m_deadline->start();
}

void ModbusMaster::onBytes() {
    const ByteFrame bytes = m_transport.takeBytes();
    if (bytes.empty())
        return;
    // From when the road heard of them: the last of them was on the wire then.
    const std::int64_t arrivedUs = m_transport.arrivedAtUs();
    lineBusy(arrivedUs >= 0 ? arrivedUs : m_precise.nowUs(), 0);
    if (!m_busy || !m_onLine)
        return; // nobody asked: stray bytes on the line
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    const auto length = m_transport.replyLength(m_request, m_buffer);
    if (length && m_buffer.size() >= *length) {
        // Bytes past the expected end are left behind; the next request discards them.
        ended(ByteFrame(m_buffer.begin(), m_buffer.begin() + static_cast<long>(*length)));
        return;
    }
    if (!length && m_buffer.size() >= 2 && m_transport.frameSilenceMs() > 0) {
        m_silence->stop();
        m_silence->setInterval(m_transport.frameSilenceMs());
        m_silence->start();
    }
}

void ModbusMaster::onSilence() {
    m_silence->stop();
    if (m_busy && !m_buffer.empty())
        ended(m_buffer);
}

void ModbusMaster::onDeadline() {
    m_deadline->stop();
    if (!m_busy)
        return;
    if (m_waiting) {
        // Not sent: a retry would wait on the same noise. A retry not sent ends the request as
        // its first attempt did, by a time-out.
        MasterResult result;
        result.outcome = m_attempts == 0 ? RequestOutcome::NotSent : RequestOutcome::TimedOut;
        result.attempts = m_attempts;
        result.detail = QString("the line was never silent for 3.5 characters within %1 ms, so "
                                "the %2 was not sent")
                            .arg(m_deadline->interval())
                            .arg(m_attempts == 0 ? "request" : "retry");
        finish(std::move(result));
        return;
    }
    if (m_buffer.empty()) {
        fail(RequestOutcome::TimedOut, m_transport.silenceHint());
        return;
    }
    // Bytes came but not a whole reply.
    const auto length = m_transport.replyLength(m_request, m_buffer);
    if (length)
        fail(RequestOutcome::BadFrame,
             QString("an incomplete reply (%1 of %2 bytes)").arg(m_buffer.size()).arg(*length));
    else
        ended(m_buffer);
}

void ModbusMaster::ended(const ByteFrame& frame) {
    m_deadline->stop();
    m_silence->stop();
    qCDebug(lcMaster) << "RX" << hexExcerpt(frame).c_str();
    const auto pdu = m_transport.unwrap(m_request, frame);
    if (const auto* why = std::get_if<QString>(&pdu)) {
        m_buffer = frame;
        fail(RequestOutcome::BadFrame, *why + m_transport.badReplyHint(frame));
        return;
    }
    const ReplyVerdict verdict = judgeReply(m_request, std::get<Pdu>(pdu));
    MasterResult result;
    result.reply = frame;
    result.attempts = m_attempts;
    switch (verdict.kind) {
    case ReplyVerdict::Kind::Values:
        result.outcome = RequestOutcome::Answered;
        result.values = verdict.values;
        finish(std::move(result));
        return;
    case ReplyVerdict::Kind::Exception:
        result.outcome = RequestOutcome::Exception;
        result.exceptionCode = verdict.exceptionCode;
        finish(std::move(result));
        return;
    case ReplyVerdict::Kind::BadFrame:
        break;
    }
    m_buffer = frame;
    fail(RequestOutcome::BadFrame, verdict.why + m_transport.badReplyHint(frame));
}

void ModbusMaster::onBadFrame(const QString& why, const ByteFrame& bytes) {
    if (!m_busy)
        return;
    m_buffer = bytes;
    fail(RequestOutcome::BadFrame, why + m_transport.badReplyHint(bytes));
}

void ModbusMaster::fail(RequestOutcome outcome, const QString& detail) {
    m_deadline->stop();
    m_silence->stop();
    const bool retried = outcome == RequestOutcome::TimedOut || outcome == RequestOutcome::BadFrame;
    if (retried && m_attempts <= m_settings.retries) {
        attemptWhenQuiet();
        return;
    }
    MasterResult result;
    result.outcome = outcome;
    result.detail = detail;
    result.reply = m_buffer;
    result.attempts = m_attempts;
    finish(std::move(result));
}

void ModbusMaster::onGone(const QString& reason) {
    m_goneReason = reason;
    if (m_busy)
        fail(RequestOutcome::PortGone, reason);
}

void ModbusMaster::onClosedByPeer(const QString& reason) {
    m_closeReason = reason;
    // Between requests, or before this one went out, the next attempt connects anew.
    if (!m_busy || !m_onLine)
        return;
    // A read that met the close on the wire, unanswered, is asked again on a new connection
    // (reading twice changes nothing); a write is not: the peer may have passed it on.
    const bool read = m_request.pdu.function >= 0x01 && m_request.pdu.function <= 0x04;
    if (read && m_buffer.empty() && !m_reconnected) {
        m_onLine = false;
        m_silence->stop();
        reconnect();
        return;
    }
    fail(RequestOutcome::PortGone, reason);
}

QString ModbusMaster::closeReason() const {
    return m_closeReason.isEmpty() ? m_transport.name() + ": the peer closed the connection"
                                   : m_closeReason;
}

void ModbusMaster::reconnect() {
    m_deadline->stop();
    const QString closed = closeReason();
    if (m_reconnected) {
        fail(RequestOutcome::PortGone, closed + " again, right after a new connection");
        return;
    }
    m_reconnected = true;
    qCDebug(lcMaster) << "reconnecting:" << closed;
    m_reconnect->start();
}

void ModbusMaster::onReconnectFailed(const QString& reason) {
    if (!m_busy)
        return;
    const QString closed = closeReason();
    // The opener names the road first; the peer's close has named it already.
    QString why = reason;
    if (why.startsWith(m_transport.name() + ": "))
        why = why.mid(m_transport.name().size() + 2);
    fail(RequestOutcome::PortGone, closed + "; a new connection failed: " + why);
}

void ModbusMaster::finish(MasterResult result) {
    m_busy = false;
    m_onLine = false;
    m_waiting = false;
    emit finished(result);
}
