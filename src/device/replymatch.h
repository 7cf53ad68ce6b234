#pragma once

#include "modbus/framecodec.h"

#include <cstdint>
#include <optional>

// The read the main window waits for: the station it went to and how many registers it asked.
struct OutstandingRead {
    std::uint8_t station = 0; // 0: the read went to the broadcast address, any station answers
    std::uint16_t registers = 0;
    bool operator==(const OutstandingRead&) const = default;
};

// The read a request frame asks for (address, 03, first register, register count, with or
// without its CRC); nullopt for a write or any other frame.
std::optional<OutstandingRead> outstandingRead(const ByteFrame& request);

// True when `frame` answers `read`: a complete read reply (function 03, byte count
// 2 x registers, 5 + byte count bytes) with a good CRC, from the station the read went to, or
// from any station for a read sent to address 0. Exceptions and write echoes answer no read.
bool answersRead(const OutstandingRead& read, const ByteFrame& frame);
