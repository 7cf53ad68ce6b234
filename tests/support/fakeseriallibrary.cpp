/*
 * Answers the serial routines from scripted state and the virtual clock, which it only reads, so
 * no call here waits. Most routines take their result from statusOf(), change state only when that
 * is Ok, and end in record(), which logs the call and hands the result back. Scripted input waits
 * in m_incoming until sio_read finds it due. A write runs onWrite, which may call receive() to
 * queue the answer that a later read picks up.
 */
#include "support/fakeseriallibrary.h"

#include "serial/global.h"
#include "support/virtualclock.h"

#include <algorithm>
#include <cstring>

FakeSerialLibrary::FakeSerialLibrary(const VirtualClock& clock) : m_clock(clock) {}

void FakeSerialLibrary::setOpenablePorts(const QSet<int>& ports) {
    // An empty set opens no port at all, while never calling this leaves every port from 1 to 100
    // openable.
    m_openable = ports;
}

void FakeSerialLibrary::refusePort(int port) {
    m_refused.insert(port);
}

void FakeSerialLibrary::setResult(SerialRoutine routine, SerialResult result) {
    m_results[routine] = result;
}

SerialResult FakeSerialLibrary::resultOf(SerialRoutine routine) const {
    const auto it = m_results.find(routine);
    return it == m_results.end() ? SerialResult::Ok : it->second;
}

void FakeSerialLibrary::vanish(int port) {
    // An open port stays in m_openPorts, which is how statusOf() tells Gone (still open) from
    // BadPort (closed since).
    m_gone.insert(port);
}

SerialResult FakeSerialLibrary::statusOf(SerialRoutine routine, int port) const {
    // A told failure comes before the state of the port, so it is given even for a port that is
    // closed or gone.
    const SerialResult told = resultOf(routine);
    if (told != SerialResult::Ok)
        return told;
    if (m_gone.contains(port))
        return m_openPorts.contains(port) ? SerialResult::Gone : SerialResult::BadPort;
    return m_openPorts.contains(port) ? SerialResult::Ok : SerialResult::BadPort;
}

void FakeSerialLibrary::receive(qint64 atMs, const QByteArray& bytes, int port) {
    // upper_bound puts an entry behind those of the same time: with entries at 10, 20 and 30, a
    // new 20 goes between 20 and 30. sio_read needs this order, because it stops at the first
    // entry that is not yet due.
    auto after = std::upper_bound(m_incoming.begin(), m_incoming.end(), atMs,
                                  [](qint64 at, const Incoming& in) { return at < in.atMs; });
    m_incoming.insert(after, Incoming{atMs, port, bytes});
}

QList<FakeSerialLibrary::Call> FakeSerialLibrary::callsTo(SerialRoutine routine) const {
    QList<Call> out;
    for (const Call& call : calls)
        if (call.routine == routine)
            out.append(call);
    return out;
}

QList<SerialRoutine> FakeSerialLibrary::routines(bool withReads) const {
    QList<SerialRoutine> out;
    for (const Call& call : calls)
        if (withReads || call.routine != SerialRoutine::Read)
            out.append(call.routine);
    return out;
}

// Counts bytes for all ports, including those whose time has not come yet.
int FakeSerialLibrary::pendingBytes() const {
    int total = 0;
    for (const Incoming& in : m_incoming)
        total += in.bytes.size();
    return total;
}

qint64 FakeSerialLibrary::record(SerialRoutine routine, QList<qint64> ints, qint64 result,
                                 const QByteArray& bytes) {
    calls.append(Call{routine, std::move(ints), bytes, result, m_clock.now()});
    return result;
}

SerialResult FakeSerialLibrary::record(SerialRoutine routine, QList<qint64> ints,
                                       SerialResult result) {
    // The cast selects the qint64 overload; without it this function would call itself without
    // end.
    record(routine, std::move(ints), static_cast<qint64>(result));
    return result;
}

SerialResult FakeSerialLibrary::sio_open(int port) {
    SerialResult result = resultOf(SerialRoutine::Open);
    // A told failure is kept as it is. A vanished port that is still open gives BadPort here,
    // since this test comes before the one for a port already open.
    if (result == SerialResult::Ok &&
        (port < 1 || port > 100 || m_refused.contains(port) || m_gone.contains(port) ||
         (m_openable && !m_openable->contains(port))))
        result = SerialResult::BadPort;
    if (result == SerialResult::Ok && m_openPorts.contains(port))
        result = SerialResult::Refused;
    if (result == SerialResult::Ok)
        m_openPorts.insert(port);
    return record(SerialRoutine::Open, {port}, result);
}

SerialResult FakeSerialLibrary::sio_close(int port) {
    // Uses resultOf() rather than statusOf(), which would answer Gone for a vanished port and so
    // keep it from ever being closed. A told failure leaves the port open.
    SerialResult result = resultOf(SerialRoutine::Close);
    if (result == SerialResult::Ok && !m_openPorts.contains(port))
        result = SerialResult::BadPort;
    if (result == SerialResult::Ok)
        m_openPorts.remove(port);
    return record(SerialRoutine::Close, {port}, result);
}

SerialResult FakeSerialLibrary::sio_ioctl(int port, int speedCode, int mode) {
    SerialResult result = statusOf(SerialRoutine::Ioctl, port);
    if (result == SerialResult::Ok && (!RateOfSpeedCode(speedCode) || !decodeModeWord(mode)))
        result = SerialResult::BadParameter;
    // One speed code is kept for all ports, and a rejected call leaves the earlier one in force
    // for sio_getbaud.
    if (result == SerialResult::Ok)
        m_lastSpeedCode = speedCode;
    return record(SerialRoutine::Ioctl, {port, speedCode, mode}, result);
}

SerialResult FakeSerialLibrary::sio_flowctrl(int port, int mode) {
    SerialResult result = statusOf(SerialRoutine::FlowCtrl, port);
    if (result == SerialResult::Ok && !flowMaskValid(mode))
        result = SerialResult::BadParameter;
    return record(SerialRoutine::FlowCtrl, {port, mode}, result);
}

SerialResult FakeSerialLibrary::sio_DTR(int port, int mode) {
    return record(SerialRoutine::Dtr, {port, mode}, statusOf(SerialRoutine::Dtr, port));
}

SerialResult FakeSerialLibrary::sio_RTS(int port, int mode) {
    return record(SerialRoutine::Rts, {port, mode}, statusOf(SerialRoutine::Rts, port));
}

long FakeSerialLibrary::sio_getbaud(int port) {
    // No status is checked here: the rate is given for a closed port too, and a result told for
    // GetBaud has no effect.
    const long rate = baud ? *baud : RateOfSpeedCode(m_lastSpeedCode).value_or(0);
    return static_cast<long>(record(SerialRoutine::GetBaud, {port}, rate));
}

SerialResult FakeSerialLibrary::sio_SetWriteTimeouts(int port, std::uint32_t totalTimeoutMs) {
    const SerialResult result = statusOf(SerialRoutine::SetWriteTimeouts, port);
    if (result == SerialResult::Ok)
        writeTimeoutMs = totalTimeoutMs;
    return record(SerialRoutine::SetWriteTimeouts, {port, totalTimeoutMs}, result);
}

SerialResult FakeSerialLibrary::sio_GetWriteTimeouts(int port, std::uint32_t& totalTimeoutMs) {
    const SerialResult result = statusOf(SerialRoutine::GetWriteTimeouts, port);
    // On failure the caller's variable keeps its old value.
    if (result == SerialResult::Ok)
        totalTimeoutMs = writeTimeoutMs;
    return record(SerialRoutine::GetWriteTimeouts, {port}, result);
}

int FakeSerialLibrary::sio_read(int port, char* buffer, int length) {
    const SerialResult failure = statusOf(SerialRoutine::Read, port);
    if (failure != SerialResult::Ok)
        return static_cast<int>(record(SerialRoutine::Read, {port, length}, countOf(failure)));
    QByteArray out;
    const qint64 now = m_clock.now();
    // Suppose "ABCDE" is due at 10 and "FG" at 20. At time 15 a read of 3 gives "ABC" and leaves
    // "DE" in the entry; at time 25 the next read of 3 gives "DEF" and leaves "G".
    for (auto it = m_incoming.begin(); it != m_incoming.end() && it->atMs <= now;) {
        if (out.size() >= length)
            break;
        // Bytes for another port keep their place in the queue, while an AnyPort entry goes to
        // whichever open port reads first.
        if (it->port != AnyPort && it->port != port) {
            ++it;
            continue;
        }
        const qsizetype take = std::min<qsizetype>(length - out.size(), it->bytes.size());
        out += it->bytes.left(take);
        // Entries come in time order, so the last one taken leaves the newest time. A read that
        // finds nothing keeps the earlier value.
        m_lastReadArrivalMs = it->atMs;
        it->bytes.remove(0, take);
        // The iterator must come from erase(), which invalidates the old one. A partly read entry
        // keeps its atMs for its remaining bytes.
        it = it->bytes.isEmpty() ? m_incoming.erase(it) : it + 1;
    }
    std::memcpy(buffer, out.constData(), static_cast<size_t>(out.size()));
    return static_cast<int>(
        record(SerialRoutine::Read, {port, length}, static_cast<qint64>(out.size()), out));
}

int FakeSerialLibrary::sio_write(int port, const char* buffer, int length) {
    const QByteArray bytes(buffer, length);
    const SerialResult status = statusOf(SerialRoutine::Write, port);
    const int result = status == SerialResult::Ok ? length : countOf(status);
    record(SerialRoutine::Write, {port, length}, result, bytes);
    // A failed write is listed here and passed to onWrite as well; only the result in `calls`
    // tells it from a successful one.
    writes.append(Write{port, bytes, writeTimeoutMs, m_clock.now()});
    if (onWrite)
        onWrite(writes.back());
    return result;
}

std::uint32_t FakeSerialLibrary::lastReadAgeMs(int) const {
    // The port is ignored, as one arrival time serves all ports. Bytes due at 100 and read at 130
    // give 30; before any read the age counts from time 0.
    return static_cast<std::uint32_t>(std::max<qint64>(0, m_clock.now() - m_lastReadArrivalMs));
}
