/*
 * Builds the serial frame of a PDU, tells a reply's length from its first bytes while the rest is
 * still to come, and takes a whole frame apart.
 */
#include "modbus/rtuadu.h"

#include "modbus/framebytes.h"

ByteFrame rtuFrame(std::uint8_t address, const Pdu& pdu) {
    ByteFrame frame;
    frame.reserve(pdu.size() + 3);
    frame.push_back(address);
    frame.push_back(pdu.function);
    frame.insert(frame.end(), pdu.data.begin(), pdu.data.end());
    appendCrc(frame);
    return frame;
}

std::optional<std::size_t> rtuReplyLength(const ByteFrame& bytes, std::size_t offset) {
    if (offset >= bytes.size())
        return std::nullopt;
    // Skips the address byte: a read reply with byte count 4 has a PDU of 6 bytes and a frame of
    // 9.
    const auto pdu = replyPduLength(bytes, offset + 1);
    return pdu ? std::optional<std::size_t>(*pdu + 3) : std::nullopt;
}

std::variant<RtuAdu, const char*> parseRtuFrame(const ByteFrame& frame) {
    if (frame.size() < RtuAdu::MinLength || frame.size() > RtuAdu::MaxLength)
        return "a reply of the wrong length";
    if (!CheckCRC(frame, static_cast<std::int16_t>(frame.size())))
        return "a reply with a bad CRC";
    return RtuAdu{frame[0], Pdu{frame[1], ByteFrame(frame.begin() + 2, frame.end() - 2)}};
}
