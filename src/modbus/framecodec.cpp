#include "modbus/framecodec.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

std::uint16_t crc16(const ByteFrame& data, std::size_t count) {
    std::uint32_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
    }
    return static_cast<std::uint16_t>(crc);
}

std::string_view trimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One item of hex text: hex digits in either case, leading zeros allowed, value 0..FF.
std::optional<std::uint8_t> hexByte(std::string_view item) {
    if (item.empty())
        return std::nullopt;
    unsigned value = 0;
    for (char c : item) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > 0xFF)
            return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// One item of a decimal list: an optional sign and decimal digits within 32 bits.
std::optional<std::int32_t> decimalLong(std::string_view item) {
    if (!item.empty() && item.front() == '+') {
        item.remove_prefix(1);
        if (!item.empty() && item.front() == '-')
            return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (error != std::errc() || end != item.data() + item.size())
        return std::nullopt;
    return value;
}

} // namespace

void GetCRC(const ByteFrame& Data, std::int16_t Nums, std::uint8_t& crcL, std::uint8_t& crcH) {
    // A count past the array's end is outside the contract; only existing bytes are read.
    const std::size_t count = Nums > 0 ? std::min<std::size_t>(Nums, Data.size()) : 0;
    const std::uint16_t crc = crc16(Data, count);
    crcL = static_cast<std::uint8_t>(crc & 0xFF);
    crcH = static_cast<std::uint8_t>(crc >> 8);
}

bool CheckCRC(const ByteFrame& Data, std::int16_t Nums) {
    if (Nums < 3 || static_cast<std::size_t>(Nums) > Data.size())
        return false;
    std::uint8_t crcL = 0;
    std::uint8_t crcH = 0;
    GetCRC(Data, static_cast<std::int16_t>(Nums - 2), crcL, crcH);
    return Data[Nums - 2] == crcL && Data[Nums - 1] == crcH;
}

std::string GetHEXString(const ByteFrame& bData) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    if (bData.empty())
        return text;
    text.reserve(bData.size() * 3 - 1);
    for (std::size_t i = 0; i < bData.size(); ++i) {
        if (i > 0)
            text.push_back(' ');
        text.push_back(digits[bData[i] >> 4]);
        text.push_back(digits[bData[i] & 0x0F]);
    }
    return text;
}

std::optional<ByteFrame> GetByteArrForHexString(std::string_view inHexString,
                                                std::string_view Delimiter) {
    const std::string_view text = trimSpaces(inHexString);
    if (text.empty() || Delimiter.empty())
        return std::nullopt;
    ByteFrame bytes;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(Delimiter, from);
        const auto byte = hexByte(text.substr(from, at == std::string_view::npos ? at : at - from));
        if (!byte)
            return std::nullopt;
        bytes.push_back(*byte);
        if (at == std::string_view::npos)
            return bytes;
        from = at + Delimiter.size();
    }
}

std::optional<std::vector<std::int32_t>> initArr_Long(std::string_view sArr) {
    std::vector<std::int32_t> values;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = sArr.find(',', from);
        const auto value =
            decimalLong(sArr.substr(from, at == std::string_view::npos ? at : at - from));
        if (!value)
            return std::nullopt;
        values.push_back(*value);
        if (at == std::string_view::npos)
            return values;
        from = at + 1;
    }
}

std::optional<ByteFrame> completeRequest(std::string_view hexText) {
    auto frame = GetByteArrForHexString(hexText, " ");
    // One CRC call covers at most 32767 bytes (its count is 16-bit signed).
    if (!frame ||
        frame->size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
        return std::nullopt;
    const auto n = frame->size();
    frame->resize(n + 2);
    GetCRC(*frame, static_cast<std::int16_t>(n), (*frame)[n], (*frame)[n + 1]);
    return frame;
}
