#pragma once

#include "modbus/pdu.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

// The RTU ADU of a serial line: station address, PDU, CRC (low byte first). 4 to 256 bytes.
struct RtuAdu {
    static constexpr std::size_t MinLength = 4;
    static constexpr std::size_t MaxLength = 256;

    std::uint8_t address = 0;
    Pdu pdu;
};

// The frame of a PDU for `address`, CRC included.
ByteFrame rtuFrame(std::uint8_t address, const Pdu& pdu);
// The length of the reply frame that starts at `offset` of `bytes`, as its PDU's head tells it
// (see replyPduLength): 3 more than its PDU. The CRC is not looked at.
std::optional<std::size_t> rtuReplyLength(const ByteFrame& bytes, std::size_t offset = 0);
// A whole frame's address and PDU, or why it is none: a length outside 4..256, a bad CRC.
std::variant<RtuAdu, const char*> parseRtuFrame(const ByteFrame& frame);
