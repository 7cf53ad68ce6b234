#pragma once

#include "serial/seriallibrary.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class VirtualClock;

// A scriptable serial library for tests, in virtual time.
//
// - Ports: every port 1..100 opens unless refused (refusePort, or setOpenablePorts to list the
//   only ones that open); a port that is not there gives SerialResult::BadPort, a port open
//   already Refused. sio_open marks a port open, sio_close marks it closed; every other routine
//   but sio_getbaud gives BadPort on a port that is not open, and sio_ioctl and sio_flowctrl
//   give BadParameter for a speed code, mode word or flow mask they cannot set.
// - Vanishing: vanish(port) takes the device away: its routines give Gone until it is closed,
//   and it does not open again.
// - Refusals: setResult(SerialRoutine::Ioctl, SerialResult::Refused) makes that routine give
//   that failure from now on (SerialResult::Ok restores success); sio_read and sio_write give it
//   as a negative count.
// - Line speed: sio_getbaud gives the rate of the last sio_ioctl speed code (9600 before any),
//   unless `baud` is set.
// - Incoming bytes: receive(atMs, bytes[, port]) makes them readable from virtual time atMs on.
//   sio_read on an open port hands out due bytes in time order, at most the length asked; on a
//   port that is not open it gives -1 and hands out nothing (the bytes wait). lastReadAgeMs
//   tells how long ago the newest byte handed out became readable.
// - Write timeout: one stored value (`writeTimeoutMs`), set and read by the two routines.
// - Record: every call, in order, with its routine, integer arguments, bytes, result and
//   virtual time (`calls`); every write also in `writes`, with the write timeout in force.
// - onWrite runs after each sio_write is recorded, e.g. to schedule the answer to a request.
class FakeSerialLibrary final : public SerialLibrary {
public:
    static constexpr int AnyPort = 0;

    struct Call {
        SerialRoutine routine;
        QList<qint64> ints; // the integer arguments in order (for sio_read: port, length)
        QByteArray bytes;   // bytes written, or bytes handed out by a read
        qint64 result = 0;
        qint64 atMs = 0;
        bool operator==(const Call& other) const {
            return routine == other.routine && ints == other.ints && bytes == other.bytes;
        }
    };
    struct Write {
        int port;
        QByteArray bytes;
        std::uint32_t timeoutMs;
        qint64 atMs;
    };

    explicit FakeSerialLibrary(const VirtualClock& clock);

    // Scripting.
    void setOpenablePorts(const QSet<int>& ports); // only these ports open
    void refusePort(int port);
    void setResult(SerialRoutine routine, SerialResult result);
    void vanish(int port);
    std::optional<long> baud;
    std::uint32_t writeTimeoutMs = 0;
    void receive(qint64 atMs, const QByteArray& bytes, int port = AnyPort);
    std::function<void(const Write&)> onWrite;

    // Inspection.
    QList<Call> calls;
    QList<Write> writes;
    QList<Call> callsTo(SerialRoutine routine) const;
    // Routines in call order; without the reads of the poll step unless asked.
    QList<SerialRoutine> routines(bool withReads = false) const;
    bool isOpen(int port) const { return m_openPorts.contains(port); }
    int pendingBytes() const; // incoming bytes not yet read
    void clearCalls() {
        calls.clear();
        writes.clear();
    }

    // SerialLibrary
    SerialResult sio_open(int port) override;
    SerialResult sio_close(int port) override;
    SerialResult sio_ioctl(int port, int speedCode, int mode) override;
    SerialResult sio_flowctrl(int port, int mode) override;
    SerialResult sio_DTR(int port, int mode) override;
    SerialResult sio_RTS(int port, int mode) override;
    long sio_getbaud(int port) override;
    SerialResult sio_SetWriteTimeouts(int port, std::uint32_t totalTimeoutMs) override;
    SerialResult sio_GetWriteTimeouts(int port, std::uint32_t& totalTimeoutMs) override;
    int sio_read(int port, char* buffer, int length) override;
    int sio_write(int port, const char* buffer, int length) override;
    // The newest byte of the latest read came in at the time given to receive().
    std::uint32_t lastReadAgeMs(int port) const override;

private:
    struct Incoming {
        qint64 atMs;
        int port;
        QByteArray bytes;
    };
    SerialResult resultOf(SerialRoutine routine) const;
    // The told result of `routine`, else Gone or BadPort for a port that is gone or not open.
    SerialResult statusOf(SerialRoutine routine, int port) const;
    qint64 record(SerialRoutine routine, QList<qint64> ints, qint64 result,
                  const QByteArray& bytes = {});
    SerialResult record(SerialRoutine routine, QList<qint64> ints, SerialResult result);

    const VirtualClock& m_clock;
    std::optional<QSet<int>> m_openable;
    QSet<int> m_refused;
    QSet<int> m_openPorts;
    QSet<int> m_gone;
    std::map<SerialRoutine, SerialResult> m_results;
    int m_lastSpeedCode = 12;
    std::deque<Incoming> m_incoming; // ordered by atMs, then by when it was added
    qint64 m_lastReadArrivalMs = 0;
};
