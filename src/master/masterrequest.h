#pragma once

#include "modbus/pdu.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One request of the master: the station it goes to and its PDU, with what its reply must be.
// Each road wraps the PDU in its own ADU.
struct MasterRequest {
    std::uint8_t address = 0;
    Pdu pdu;
    std::uint16_t count = 0;        // registers read or written
    std::size_t replyPduLength = 0; // of a normal reply, function code included

    // Function 03: `count` registers from `first`.
    static MasterRequest readRegisters(std::uint8_t address, std::uint16_t first,
                                       std::uint16_t count);
    // Function 06: one register; the reply echoes the request.
    static MasterRequest writeRegister(std::uint8_t address, std::uint16_t reg,
                                       std::uint16_t value);

    // Characters the request and its normal reply take on the module's RTU line.
    int requestChars() const { return static_cast<int>(pdu.size()) + 3; }
    int replyChars() const { return static_cast<int>(replyPduLength) + 3; }
};

// What a reply's PDU says.
struct ReplyVerdict {
    enum class Kind { Values, Exception, BadFrame } kind = Kind::BadFrame;
    std::vector<std::uint16_t> values; // the registers of a read
    std::uint8_t exceptionCode = 0;
    const char* why = ""; // for BadFrame
};

// Checks the PDU of a reply against the request: function, byte count, length, and for writes
// the echo of register and value.
ReplyVerdict judgeReply(const MasterRequest& request, const Pdu& reply);
