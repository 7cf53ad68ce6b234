#include "device/framesplit.h"

#include <cstdint>

namespace {

constexpr std::uint8_t FnReadHolding = 0x03;
constexpr std::uint8_t FnWriteOne = 0x06;
constexpr std::uint8_t FnWriteMany = 0x10;
constexpr std::uint8_t ExceptionBit = 0x80;

} // namespace

std::optional<std::size_t> frameLengthAt(const ByteFrame& bytes, std::size_t offset) {
    if (offset >= bytes.size() || bytes.size() - offset < 2)
        return std::nullopt;
    const std::uint8_t function = bytes[offset + 1];
    if ((function & ExceptionBit) != 0)
        return 5; // address, function | 0x80, exception code, CRC
    if (function == FnWriteOne || function == FnWriteMany)
        return 8; // address, function, register, value or count, CRC
    if (function == FnReadHolding) {
        if (bytes.size() - offset < 3)
            return std::nullopt;
        return 5 + std::size_t(bytes[offset + 2]); // address, 03, count, data, CRC
    }
    return std::nullopt;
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
