#pragma once

#include "device/replymatch.h"
#include "modbus/framecodec.h"

#include <cstddef>
#include <optional>
#include <vector>

// What the console makes of the bytes one reply wait collected. A delivery that is one frame
// with a good CRC is that frame; otherwise it is split into the module's frames, each complete
// by its header and with a good CRC (splitFrames). Anything else is no frame at all: it is
// logged as it came, and nothing is decoded.
struct ConsoleDelivery {
    std::vector<ByteFrame> frames; // in order; empty: the bytes are no good frame
    // The frame to decode: the last one that answers the outstanding read, if any does.
    std::optional<std::size_t> answer;
};

ConsoleDelivery readDelivery(const ByteFrame& bytes, const std::optional<OutstandingRead>& read);
