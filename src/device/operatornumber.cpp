#include "device/operatornumber.h"

#include <cstdio>
#include <limits>
#include <optional>

namespace {

// A typed number kept as its decimal digits, so that rounding sees exactly what was typed.
struct TypedNumber {
    bool negative = false;
    std::string whole;    // digits before the separator
    std::string fraction; // digits after it
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::variant<TypedNumber, NumberError> parse(std::string_view text, char decimalSeparator) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return NumberError::Empty;

    TypedNumber n;
    if (text.front() == '+' || text.front() == '-') {
        n.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    bool separatorSeen = false;
    for (char c : text) {
        if (isDigit(c))
            (separatorSeen ? n.fraction : n.whole) += c;
        else if (c == decimalSeparator && !separatorSeen)
            separatorSeen = true;
        else
            return NumberError::NotANumber;
    }
    if (n.whole.empty() && n.fraction.empty())
        return NumberError::NotANumber;
    return n;
}

// Magnitude of the number times 10^shift, rounded half to even; nullopt past 18 digits.
std::optional<std::int64_t> roundedMagnitude(const TypedNumber& n, std::size_t shift) {
    std::string digits = n.whole;
    std::string rest;
    if (n.fraction.size() >= shift) {
        digits += n.fraction.substr(0, shift);
        rest = n.fraction.substr(shift);
    } else {
        digits += n.fraction + std::string(shift - n.fraction.size(), '0');
    }
    const auto first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? std::string() : digits.substr(first);
    if (digits.size() > 18)
        return std::nullopt;

    std::int64_t magnitude = 0;
    for (char c : digits)
        magnitude = magnitude * 10 + (c - '0');
    if (!rest.empty()) {
        const bool beyondHalf = rest.find_first_not_of('0', 1) != std::string::npos;
        if (rest[0] > '5' || (rest[0] == '5' && (beyondHalf || magnitude % 2 != 0)))
            ++magnitude;
    }
    return magnitude;
}

std::variant<std::int64_t, NumberError> readRounded(std::string_view text, char decimalSeparator,
                                                    std::size_t shift) {
    const auto parsed = parse(text, decimalSeparator);
    if (const auto* error = std::get_if<NumberError>(&parsed))
        return *error;
    const auto& n = std::get<TypedNumber>(parsed);
    const auto magnitude = roundedMagnitude(n, shift);
    if (!magnitude)
        return NumberError::TooLarge;
    return n.negative ? -*magnitude : *magnitude;
}

bool fitsInt32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() &&
           v <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

NumberResult<std::int32_t> readAddressNumber(std::string_view text, char decimalSeparator) {
    const auto r = readRounded(text, decimalSeparator, 0);
    if (const auto* error = std::get_if<NumberError>(&r))
        return *error;
    const auto v = std::get<std::int64_t>(r);
    if (!fitsInt32(v))
        return NumberError::TooLarge;
    return static_cast<std::int32_t>(v);
}

NumberResult<std::uint16_t> readStationAddress(std::string_view text, char decimalSeparator) {
    const auto r = readRounded(text, decimalSeparator, 0);
    if (const auto* error = std::get_if<NumberError>(&r))
        return *error;
    const auto v = std::get<std::int64_t>(r);
    if (!fitsInt32(v))
        return NumberError::TooLarge;
    if (v < 0 || v > 65535)
        return NumberError::OutOfRange;
    return static_cast<std::uint16_t>(v);
}

NumberResult<std::int16_t> readOffsetTenths(std::string_view text, char decimalSeparator) {
    const auto r = readRounded(text, decimalSeparator, 1);
    if (const auto* error = std::get_if<NumberError>(&r))
        return *error == NumberError::TooLarge ? NumberError::OutOfRange : *error;
    const auto v = std::get<std::int64_t>(r);
    if (v < -32768 || v > 32767)
        return NumberError::OutOfRange;
    return static_cast<std::int16_t>(v);
}

std::string byteDigits(std::int64_t number) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(number & 0xFF));
    return digits;
}

std::string wordDigits(std::uint16_t value) {
    return byteDigits(value >> 8) + " " + byteDigits(value & 0xFF);
}

std::string numberErrorMessage(std::string_view control, NumberError error, char decimalSeparator) {
    std::string caption;
    std::string accepts;
    if (control == "Slaveaddr") {
        caption = "地址";
        accepts = "请输入-2147483648到2147483647之间的整数";
    } else if (control == "fhGPRSaddr") {
        caption = "站地址设置";
        accepts = "请输入0到65535之间的整数";
    } else {
        caption = control == "just2" ? "偏移值设置(CH2)" : "偏移值设置(CH1)";
        accepts = std::string("请输入-3276") + decimalSeparator + "8到3276" + decimalSeparator +
                  "7之间的数";
    }
    const char* problem = "";
    switch (error) {
    case NumberError::Empty:
        problem = "不能为空";
        break;
    case NumberError::NotANumber:
        problem = "不是数字";
        break;
    case NumberError::TooLarge:
        problem = "数值过大";
        break;
    case NumberError::OutOfRange:
        problem = "超出范围";
        break;
    }
    return caption + ": " + problem + "，" + accepts;
}
