#pragma once

#include "master/linesettings.h"
#include "master/masterrequest.h"
#include "modbus/pdu.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

// A road to the module's RTU line: a serial device, a serial device server reached by TCP that
// carries the same RTU frames, CRC included, or a Modbus TCP gateway (MBAP, no CRC). Each road
// wraps a request's PDU in its own ADU and tells how long a reply is and what PDU it holds;
// the master works on PDUs. Bytes arrive as they come.
class PreciseTimers;

class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Transport() override = default;

    // Starts opening the road; opened() or openFailed() tells the outcome, never from within
    // this call (a road that opens at once emits from a queued call), so connect first. Input
    // left from an earlier exchange is dropped. An open that never completes is the caller's
    // to bound: close() gives it up, and then neither signal comes.
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The settings of the module's line. A serial device applies them at once; a device server
    // keeps its own, so there they only time the frames.
    virtual std::optional<QString> setLine(const LineSettings& line) = 0;
    virtual LineSettings line() const = 0;
    // Wraps the request's PDU in the road's ADU and hands it to the road at once, as one
    // piece, so that a frame's characters go out back to back; false when the road refused it
    // (it is then gone).
    virtual bool send(const MasterRequest& request) = 0;
    // Everything that arrived since the last call, as it came.
    virtual ByteFrame takeBytes() = 0;
    // Drops what arrived and was not taken.
    virtual void discardInput() = 0;
    // The length of the reply to `request` whose first bytes are `head`; nullopt while the head
    // does not tell it, or names another station or function (it then ends by silence).
    virtual std::optional<std::size_t> replyLength(const MasterRequest& request,
                                                   const ByteFrame& head) const = 0;
    // The PDU of a whole reply to `request`, or why the bytes are none.
    virtual std::variant<Pdu, QString> unwrap(const MasterRequest& request,
                                              const ByteFrame& reply) const = 0;
    // Silence that ends a frame of unknown length, in ms; 0 where a reply comes whole.
    virtual int frameSilenceMs() const { return 0; }
    // Silence the line needs before a request, in µs; 0 on a road without a serial line.
    virtual int interFrameGapUs() const { return 0; }
    // What the user named: a device path, tcp://HOST:PORT or modbus-tcp://HOST:PORT.
    virtual QString name() const = 0;
    // A word for the user on a reply that failed the RTU checks (empty: none).
    virtual QString badReplyHint(const ByteFrame& reply) const;
    // The peer ended the connection and a new one may be made (a gateway that closes idle
    // connections); false on a road without a peer that does so.
    virtual bool peerClosed() const { return false; }
    // A word for the user on a time-out with nothing received (empty: none).
    virtual QString silenceHint() const { return {}; }

    // The clock that dates arriving bytes (the master's); without one they are not dated.
    void setArrivalClock(const PreciseTimers* clock) { m_arrivalClock = clock; }
    // When bytes last arrived, in µs on that clock, taken as soon as the road heard of them;
    // -1 before any or without a clock.
    std::int64_t arrivedAtUs() const { return m_arrivedAtUs; }

signals:
    void opened();
    void openFailed(const QString& reason);
    void bytesArrived();
    // The port vanished (an unplugged adapter).
    void gone(const QString& reason);
    // The peer closed the connection; peerClosed() is true from now until the next open.
    void closedByPeer(const QString& reason);
    // A reply the road itself found bad (its own framing), in place of bytes for the master.
    void badFrame(const QString& why, const ByteFrame& bytes);

protected:
    // Dates the bytes that just arrived, then emits bytesArrived().
    void tellArrival();

private:
    const PreciseTimers* m_arrivalClock = nullptr;
    std::int64_t m_arrivedAtUs = -1;
};
