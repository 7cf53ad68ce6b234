#include "device/framesplit.h"

#include "modbus/rtuadu.h"

#include <cstdint>

namespace {

// The functions the module answers: a frame of another is none of its replies.
bool moduleFunction(std::uint8_t function) {
    return (function & Pdu::ExceptionBit) != 0 || function == 0x03 || function == 0x06 ||
           function == 0x10;
}

} // namespace

std::optional<std::size_t> frameLengthAt(const ByteFrame& bytes, std::size_t offset) {
    if (offset >= bytes.size() || bytes.size() - offset < 2 || !moduleFunction(bytes[offset + 1]))
        return std::nullopt;
    return rtuReplyLength(bytes, offset);
}

std::optional<std::vector<ByteFrame>> splitFrames(const ByteFrame& delivery) {
    std::vector<ByteFrame> frames;
    std::size_t at = 0;
    while (at < delivery.size()) {
        const auto length = frameLengthAt(delivery, at);
        if (!length || *length > delivery.size() - at)
            return std::nullopt;
        ByteFrame frame(delivery.begin() + std::ptrdiff_t(at),
                        delivery.begin() + std::ptrdiff_t(at + *length));
        if (!CheckCRC(frame, std::int16_t(frame.size()))) // at most 260 bytes
            return std::nullopt;
        frames.push_back(std::move(frame));
        at += *length;
    }
    if (frames.empty())
        return std::nullopt;
    return frames;
}
