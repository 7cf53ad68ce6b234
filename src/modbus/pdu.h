#pragma once

#include "modbus/framecodec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// A Modbus PDU: the function code and its data, the same on every road. An exception reply has
// the function code with 0x80 set and one byte of data, the exception code.
struct Pdu {
    static constexpr std::uint8_t ExceptionBit = 0x80;
    static constexpr std::size_t MaxLength = 253; // function code included

    std::uint8_t function = 0;
    ByteFrame data;

    // The PDU of bytes that begin with the function code; nullopt for no bytes or too many.
    static std::optional<Pdu> fromBytes(const ByteFrame& bytes);
    // Function 03: `count` registers from `first`.
    static Pdu readRegisters(std::uint16_t first, std::uint16_t count);
    // Function 06: one register.
    static Pdu writeRegister(std::uint16_t reg, std::uint16_t value);
    // Function 16 (0x10): consecutive registers from `first`.
    static Pdu writeRegisters(std::uint16_t first, std::span<const std::uint16_t> values);

    ByteFrame bytes() const;
    std::size_t size() const { return 1 + data.size(); }
    bool isException() const { return (function & ExceptionBit) != 0; }
    std::uint8_t exceptionCode() const { return data.empty() ? 0 : data[0]; }
    // The length of the normal reply to this request PDU, function code included; nullopt for
    // a function whose reply length the request does not tell.
    std::optional<std::size_t> replyLength() const;
    bool operator==(const Pdu&) const = default;
};

// The length of a reply PDU to `function`, function code included: 2 for an exception, 2 + its
// byte count for a read (01 to 04), 5 for a write (05, 06, 15, 16: address and value or count
// echoed). Nullopt for another function, or for a read while its byte count is not known.
std::optional<std::size_t> replyPduLength(std::uint8_t function,
                                          std::optional<std::uint8_t> byteCount);
// The same told by the first bytes of a reply PDU at `offset` of `bytes`.
std::optional<std::size_t> replyPduLength(const ByteFrame& bytes, std::size_t offset = 0);
