#pragma once

#include "modbus/framecodec.h"

#include <cstddef>
#include <optional>
#include <vector>

// The length of the reply frame of the module that starts at `offset` of `bytes`, as its header
// tells (rtuReplyLength): a read reply (function 03), a write echo (06 or 16), an exception.
// Nullopt when the header is cut short or names another function. The CRC is not looked at.
std::optional<std::size_t> frameLengthAt(const ByteFrame& bytes, std::size_t offset);

// A delivery split into the frames it is made of, in order: every frame complete by its header
// and with a good CRC, the last one ending at the delivery's last byte. Nullopt for an empty
// delivery and for any other bytes (a cut frame, a bad CRC, bytes left over). A delivery that is
// one good frame gives that frame alone.
std::optional<std::vector<ByteFrame>> splitFrames(const ByteFrame& delivery);
