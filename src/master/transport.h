#pragma once

#include "master/linesettings.h"
#include "modbus/framecodec.h"

#include <QObject>
#include <QString>

#include <optional>

// A road to the module's RTU line: a serial device, a serial device server reached by TCP that
// carries the same RTU frames, CRC included, or a Modbus TCP gateway behind an adapter that
// hands over RTU frames. Bytes arrive as they come; framing is the master's.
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
    // Hands the bytes to the road at once, as one piece, so that a frame's characters go out
    // back to back; false when it refused them (the road is then gone).
    virtual bool write(const ByteFrame& bytes) = 0;
    // Everything that arrived since the last call.
    virtual ByteFrame takeBytes() = 0;
    // Drops what arrived and was not taken.
    virtual void discardInput() = 0;
    // Silence that ends a frame of unknown length: 3.5 characters on the line.
    virtual int frameSilenceMs() const;
    // Silence the line needs before a request, in µs: 3.5 characters at the line's rate,
    // parity and stop bits, and 1750 µs above 19200 bit/s. A road without a serial line
    // between frames needs none.
    virtual int interFrameGapUs() const;
    // What the user named: a device path, tcp://HOST:PORT or modbus-tcp://HOST:PORT.
    virtual QString name() const = 0;
    // A word for the user on a reply that failed the RTU checks (empty: none).
    virtual QString badReplyHint(const ByteFrame& reply) const;

signals:
    void opened();
    void openFailed(const QString& reason);
    void bytesArrived();
    // The port vanished (unplugged adapter, closed connection).
    void gone(const QString& reason);
    // A reply the road itself found bad (its own framing), in place of bytes for the master.
    void badFrame(const QString& why, const ByteFrame& bytes);
};
