#pragma once

#include "modbus/framecodec.h"

#include <cstddef>
#include <string>

// Bytes shown of a frame in any text meant for people; a peer can send megabytes.
constexpr std::size_t kHexExcerptBytes = 64;

// The first `shown` bytes as hex text ("01 03 02"), followed by " (N more bytes)" when there
// are more: the one way a received frame is written into messages and logs.
std::string hexExcerpt(const ByteFrame& bytes, std::size_t shown = kHexExcerptBytes);
