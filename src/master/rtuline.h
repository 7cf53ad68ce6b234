#pragma once

#include "master/linesettings.h"
#include "master/masterrequest.h"

#include <QString>

#include <optional>
#include <variant>

// What the roads that carry RTU frames over a serial line (a serial device, RTU over TCP) share:
// the frame (address, PDU, CRC) and the silence between frames.
namespace RtuLine {

ByteFrame frame(const MasterRequest& request);
// The normal reply's length once its address and function are in, 5 for an exception; nullopt
// while fewer than two bytes are in or when they are not from the station or function asked.
std::optional<std::size_t> replyLength(const MasterRequest& request, const ByteFrame& head);
// Length, CRC and station checked; the PDU, or why the frame is none.
std::variant<Pdu, QString> unwrap(const MasterRequest& request, const ByteFrame& reply);
// 3.5 characters at the line's rate, parity and stop bits, 1750 µs above 19200 bit/s.
int gapUs(const LineSettings& line);
// The gap in whole ms, at least 1: the silence that ends a frame of unknown length.
int silenceMs(int gapUs);

} // namespace RtuLine
