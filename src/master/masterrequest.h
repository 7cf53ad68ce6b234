#pragma once

#include "modbus/framecodec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// One request of the master, as it goes on the line, with what its reply must look like.
struct MasterRequest {
    ByteFrame frame; // CRC included
    std::uint8_t address = 0;
    std::uint8_t function = 0;
    std::uint16_t first = 0;
    std::uint16_t count = 0;
    std::size_t replyLength = 0; // of a normal reply, CRC included

    // Function 03: `count` registers from `first`; the reply has 5 + 2 * count bytes.
    static MasterRequest readRegisters(std::uint8_t address, std::uint16_t first,
                                       std::uint16_t count);
    // Function 06: one register; the reply echoes the request, 8 bytes.
    static MasterRequest writeRegister(std::uint8_t address, std::uint16_t reg,
                                       std::uint16_t value);
};

// Length of the reply to `request` whose first bytes are `head`: the normal length, or 5 for
// an exception reply (function code with 0x80 set). Nullopt while fewer than two bytes are in
// or when the head is not from the station or function asked (its end is then a silence).
std::optional<std::size_t> expectedReplyLength(const MasterRequest& request, const ByteFrame& head);

// What a whole reply says.
struct ReplyVerdict {
    enum class Kind { Values, Exception, BadFrame } kind = Kind::BadFrame;
    std::vector<std::uint16_t> values; // the registers of a read
    std::uint8_t exceptionCode = 0;
    const char* why = ""; // for BadFrame
};

// Checks a reply that ended (by its length or by silence) against the request: length, CRC,
// station address, function, byte count, and for writes the echo of register and value.
ReplyVerdict judgeReply(const MasterRequest& request, const ByteFrame& reply);
