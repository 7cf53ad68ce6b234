#include "support/fakeseriallibrary.h"

#include "serial/global.h"
#include "support/virtualclock.h"

#include <QHash>

#include <algorithm>
#include <cstring>

FakeSerialLibrary::FakeSerialLibrary(const VirtualClock& clock) : m_clock(clock) {}

void FakeSerialLibrary::setOpenablePorts(const QSet<int>& ports) {
    m_openable = ports;
}

void FakeSerialLibrary::refusePort(int port) {
    m_refused.insert(port);
}

void FakeSerialLibrary::setResult(const QString& routine, int result) {
    m_results.insert(routine, result);
}

void FakeSerialLibrary::receive(qint64 atMs, const QByteArray& bytes, int port) {
    auto after = std::upper_bound(m_incoming.begin(), m_incoming.end(), atMs,
                                  [](qint64 at, const Incoming& in) { return at < in.atMs; });
    m_incoming.insert(after, Incoming{atMs, port, bytes});
}

QList<FakeSerialLibrary::Call> FakeSerialLibrary::callsTo(const QString& routine) const {
    QList<Call> out;
    for (const Call& call : calls)
        if (call.routine == routine)
            out.append(call);
    return out;
}

QStringList FakeSerialLibrary::routines(bool withReads) const {
    QStringList out;
    for (const Call& call : calls)
        if (withReads || call.routine != QLatin1String("sio_read"))
            out.append(call.routine);
    return out;
}

int FakeSerialLibrary::pendingBytes() const {
    int total = 0;
    for (const Incoming& in : m_incoming)
        total += in.bytes.size();
    return total;
}

qint64 FakeSerialLibrary::record(const QString& routine, QList<qint64> ints, qint64 result,
                                 const QByteArray& bytes) {
    calls.append(Call{routine, std::move(ints), bytes, result, m_clock.now()});
    return result;
}

int FakeSerialLibrary::sio_open(int port) {
    int result = resultOf(QStringLiteral("sio_open"));
    if (result == 0 && (port < 1 || port > 100 || m_refused.contains(port) ||
                        (m_openable && !m_openable->contains(port))))
        result = -1;
    if (result == 0)
        m_openPorts.insert(port);
    return static_cast<int>(record(QStringLiteral("sio_open"), {port}, result));
}

int FakeSerialLibrary::sio_close(int port) {
    m_openPorts.remove(port);
    return static_cast<int>(
        record(QStringLiteral("sio_close"), {port}, resultOf(QStringLiteral("sio_close"))));
}

int FakeSerialLibrary::sio_ioctl(int port, int speedCode, int mode) {
    const int result = resultOf(QStringLiteral("sio_ioctl"));
    if (result == 0)
        m_lastSpeedCode = speedCode;
    return static_cast<int>(record(QStringLiteral("sio_ioctl"), {port, speedCode, mode}, result));
}

int FakeSerialLibrary::sio_flowctrl(int port, int mode) {
    return static_cast<int>(
        record(QStringLiteral("sio_flowctrl"), {port, mode}, resultOf("sio_flowctrl")));
}

int FakeSerialLibrary::sio_DTR(int port, int mode) {
    return static_cast<int>(record(QStringLiteral("sio_DTR"), {port, mode}, resultOf("sio_DTR")));
}

int FakeSerialLibrary::sio_RTS(int port, int mode) {
    return static_cast<int>(record(QStringLiteral("sio_RTS"), {port, mode}, resultOf("sio_RTS")));
}

long FakeSerialLibrary::sio_getbaud(int port) {
    const long rate = baud ? *baud : RateOfSpeedCode(m_lastSpeedCode).value_or(0);
    return static_cast<long>(record(QStringLiteral("sio_getbaud"), {port}, rate));
}

int FakeSerialLibrary::sio_SetWriteTimeouts(int port, std::uint32_t totalTimeoutMs) {
    writeTimeoutMs = totalTimeoutMs;
    return static_cast<int>(record(QStringLiteral("sio_SetWriteTimeouts"), {port, totalTimeoutMs},
                                   resultOf("sio_SetWriteTimeouts")));
}

int FakeSerialLibrary::sio_GetWriteTimeouts(int port, std::uint32_t& totalTimeoutMs) {
    const int result = resultOf(QStringLiteral("sio_GetWriteTimeouts"));
    if (result == 0)
        totalTimeoutMs = writeTimeoutMs;
    return static_cast<int>(record(QStringLiteral("sio_GetWriteTimeouts"), {port}, result));
}

int FakeSerialLibrary::sio_read(int port, char* buffer, int length) {
    int result = resultOf(QStringLiteral("sio_read"));
    QByteArray out;
    if (result == 0 && !m_openPorts.contains(port))
        result = -1;
    if (result == 0) {
        const qint64 now = m_clock.now();
        for (auto it = m_incoming.begin(); it != m_incoming.end() && it->atMs <= now;) {
            if (out.size() >= length)
                break;
            if (it->port != AnyPort && it->port != port) {
                ++it;
                continue;
            }
            const qsizetype take = std::min<qsizetype>(length - out.size(), it->bytes.size());
            out += it->bytes.left(take);
            it->bytes.remove(0, take);
            it = it->bytes.isEmpty() ? m_incoming.erase(it) : it + 1;
        }
        std::memcpy(buffer, out.constData(), static_cast<size_t>(out.size()));
        result = static_cast<int>(out.size());
    }
    return static_cast<int>(record(QStringLiteral("sio_read"), {port, length}, result, out));
}

int FakeSerialLibrary::sio_write(int port, const char* buffer, int length) {
    const QByteArray bytes(buffer, length);
    const int result = resultOf(QStringLiteral("sio_write"));
    record(QStringLiteral("sio_write"), {port, length}, result, bytes);
    writes.append(Write{port, bytes, writeTimeoutMs, m_clock.now()});
    if (onWrite)
        onWrite(writes.back());
    return result;
}
