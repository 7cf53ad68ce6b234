#pragma once

#include "modbus/framecodec.h"

#include <cstddef>
#include <cstdint>

// Building and reading RTU frames: 16-bit fields go high byte first, the CRC low byte first.

inline void putWord(ByteFrame& frame, std::uint16_t value) {
    frame.push_back(static_cast<std::uint8_t>(value >> 8));
    frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// The 16-bit field at `at` (and `at + 1`).
inline std::uint16_t word(const ByteFrame& frame, std::size_t at) {
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}

// Appends the CRC of every byte so far.
inline void appendCrc(ByteFrame& frame) {
    std::uint8_t low = 0, high = 0;
    GetCRC(frame, static_cast<std::int16_t>(frame.size()), low, high);
    frame.push_back(low);
    frame.push_back(high);
}
