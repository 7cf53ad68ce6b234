#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// Numbers typed by the operator: surrounding blanks, an optional sign, digits with at most one
// decimal separator (the user's, passed in; no exponent, no grouping). The decimal value is
// rounded exactly to the nearest whole number, a half going to the even neighbour.

enum class NumberError {
    Empty,      // nothing but blanks
    NotANumber, // anything else that is not of the form above
    TooLarge,   // outside the 32-bit signed range (address boxes)
    OutOfRange, // station address outside 0..65535, offset tenfold outside -32768..32767
};

template <typename T> using NumberResult = std::variant<T, NumberError>;

// The text as a whole number (rounded, half to even): any 32-bit signed integer. Slaveaddr.
NumberResult<std::int32_t> readAddressNumber(std::string_view text, char decimalSeparator);
// A station address for the register: 0..65535 after rounding. fhGPRSaddr.
NumberResult<std::uint16_t> readStationAddress(std::string_view text, char decimalSeparator);
// An offset in tenths: ten times the text, rounded, within -32768..32767. just1, just2.
NumberResult<std::int16_t> readOffsetTenths(std::string_view text, char decimalSeparator);

// Two upper-case hex digits of the number modulo 256 (two's complement for negatives):
// 1 -> "01", 300 -> "2C", -1 -> "FF". Used for address, list index and byte digits.
std::string byteDigits(std::int64_t number);
// Register value as "HH LL": 0x012C -> "01 2C", -5 -> "FF FB".
std::string wordDigits(std::uint16_t value);

// Short message for the operator naming the field (by its caption) and what it accepts, e.g.
// "站地址设置: 超出范围，请输入0到65535之间的整数". control is Slaveaddr, fhGPRSaddr, just1
// or just2; the offset range is written with the user's decimal separator.
std::string numberErrorMessage(std::string_view control, NumberError error, char decimalSeparator);
