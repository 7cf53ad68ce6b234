/*
 * Builds and checks RTU frames and derives the silence between them from the line settings, all in
 * free functions that keep no state.
 */
#include "master/rtuline.h"

#include "modbus/pdu.h"
#include "modbus/rtuadu.h"

#include <algorithm>
#include <cmath>

namespace {
// Above 19200 bit/s the character time no longer sets the gap: a fixed 1.75 ms does.
constexpr int kFastLineBaud = 19200;
constexpr int kFastLineGapUs = 1750;
// Address and CRC around the PDU.
constexpr std::size_t kFrameExtra = 3;
} // namespace

namespace RtuLine {

ByteFrame frame(const MasterRequest& request) {
    return rtuFrame(request.address, request.pdu);
}

std::optional<std::size_t> replyLength(const MasterRequest& request, const ByteFrame& head) {
    if (head.size() < 2 || head[0] != request.address)
        return std::nullopt;
    // A read of two registers expects a 6-byte PDU, so 9 bytes with address and CRC.
    if (head[1] == request.pdu.function)
        return request.replyPduLength + kFrameExtra;
    if (head[1] == (request.pdu.function | Pdu::ExceptionBit))
        return *replyPduLength(head[1], std::nullopt) + kFrameExtra;
    return std::nullopt;
}

std::variant<Pdu, QString> unwrap(const MasterRequest& request, const ByteFrame& reply) {
    const auto parsed = parseRtuFrame(reply);
    if (const auto* why = std::get_if<const char*>(&parsed))
        return QString(*why);
    const RtuAdu& adu = std::get<RtuAdu>(parsed);
    if (adu.address != request.address)
        return QString("a reply from another station");
    return adu.pdu;
}

int gapUs(const LineSettings& line) {
    // A rate of 0 or less takes the fixed gap too, which keeps the division below from a zero
    // divisor. 19200 itself is still computed.
    if (line.baud > kFastLineBaud || line.baud <= 0)
        return kFastLineGapUs;
    // Rounded up so the gap is never short: 10 bits per character at 9600 bit/s give 3645.8, so
    // 3646 µs.
    return static_cast<int>(std::ceil(3.5 * line.bitsPerChar() * 1e6 / line.baud));
}

int silenceMs(int gapUs) {
    // Rounded up again: 1750 µs become 2 ms and 3646 µs become 4 ms.
    return std::max(1, static_cast<int>(std::ceil(gapUs / 1000.0)));
}

} // namespace RtuLine
