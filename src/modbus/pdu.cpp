#include "modbus/pdu.h"

#include "modbus/framebytes.h"

namespace {

constexpr std::uint8_t FnReadCoils = 0x01;
constexpr std::uint8_t FnReadInputRegisters = 0x04;
constexpr std::uint8_t FnReadHolding = 0x03;
constexpr std::uint8_t FnWriteCoil = 0x05;
constexpr std::uint8_t FnWriteOne = 0x06;
constexpr std::uint8_t FnWriteCoils = 0x0F;
constexpr std::uint8_t FnWriteMany = 0x10;

} // namespace

std::optional<Pdu> Pdu::fromBytes(const ByteFrame& bytes) {
    if (bytes.empty() || bytes.size() > MaxLength)
        return std::nullopt;
    return Pdu{bytes[0], ByteFrame(bytes.begin() + 1, bytes.end())};
}

Pdu Pdu::readRegisters(std::uint16_t first, std::uint16_t count) {
    Pdu pdu{FnReadHolding, {}};
    putWord(pdu.data, first);
    putWord(pdu.data, count);
    return pdu;
}

Pdu Pdu::writeRegister(std::uint16_t reg, std::uint16_t value) {
    Pdu pdu{FnWriteOne, {}};
    putWord(pdu.data, reg);
    putWord(pdu.data, value);
    return pdu;
}

Pdu Pdu::writeRegisters(std::uint16_t first, std::span<const std::uint16_t> values) {
    Pdu pdu{FnWriteMany, {}};
    putWord(pdu.data, first);
    putWord(pdu.data, static_cast<std::uint16_t>(values.size()));
    pdu.data.push_back(static_cast<std::uint8_t>(2 * values.size()));
    for (const std::uint16_t value : values)
        putWord(pdu.data, value);
    return pdu;
}

ByteFrame Pdu::bytes() const {
    ByteFrame out;
    out.reserve(size());
    out.push_back(function);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::optional<std::size_t> Pdu::replyLength() const {
    if (function >= FnReadCoils && function <= FnReadInputRegisters) {
        if (data.size() < 4)
            return std::nullopt;
        const std::size_t count = word(data, 2);
        // Bits (01, 02) go eight to a byte; registers (03, 04) take two bytes each.
        const std::size_t bytes = function <= 0x02 ? (count + 7) / 8 : 2 * count;
        if (bytes > 0xFF)
            return std::nullopt;
        return replyPduLength(function, static_cast<std::uint8_t>(bytes));
    }
    return replyPduLength(function, std::nullopt);
}

std::optional<std::size_t> replyPduLength(std::uint8_t function,
                                          std::optional<std::uint8_t> byteCount) {
    if ((function & Pdu::ExceptionBit) != 0)
        return 2;
    switch (function) {
    case FnReadCoils:
    case 0x02:
    case FnReadHolding:
    case FnReadInputRegisters:
        return byteCount ? std::optional<std::size_t>(2 + *byteCount) : std::nullopt;
    case FnWriteCoil:
    case FnWriteOne:
    case FnWriteCoils:
    case FnWriteMany:
        return 5;
    default:
        return std::nullopt;
    }
}

std::optional<std::size_t> replyPduLength(const ByteFrame& bytes, std::size_t offset) {
    if (offset >= bytes.size())
        return std::nullopt;
    const std::optional<std::uint8_t> byteCount =
        bytes.size() - offset >= 2 ? std::optional<std::uint8_t>(bytes[offset + 1]) : std::nullopt;
    return replyPduLength(bytes[offset], byteCount);
}
