// Numbers typed by the operator: the three readers on any text and separator, against an
// exact reading of the same grammar with 128-bit integers (round half to even), plus the
// hex digits of any number and the error message of every control.
#include "device/operatornumber.h"
#include "fuzzcheck.h"
#include "fuzzinput.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace {

using Int128 = __int128;

// Without an error the text is one well-formed number. The sign is noted as soon as it is read, so
// negative may be true beside NotANumber.
struct Reading {
    std::optional<NumberError> error; // Empty or NotANumber
    bool negative = false;
};

// Only judges the form and notes the sign; referenceValue collects the digits again. Digits may be
// missing on one side of the separator, so ".5" and "5." are numbers.
Reading referenceParse(std::string_view text, char separator) {
    Reading r;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.empty()) {
        r.error = NumberError::Empty;
        return r;
    }
    // One sign at most, directly before the number: in "- 5" and "+-5" the character after the
    // sign fails the digit loop.
    if (text.front() == '+' || text.front() == '-') {
        r.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::string whole, fraction;
    bool separatorSeen = false;
    // A second separator falls through to the last branch and makes the text NotANumber, as a
    // blank between digits does.
    for (char c : text) {
        if (c >= '0' && c <= '9')
            (separatorSeen ? fraction : whole) += c;
        else if (c == separator && !separatorSeen)
            separatorSeen = true;
        else {
            r.error = NumberError::NotANumber;
            return r;
        }
    }
    // Catches a lone sign, a lone separator and "-.", which pass the loop without a digit.
    if (whole.empty() && fraction.empty())
        r.error = NumberError::NotANumber;
    return r;
}

// The reading times 10^shift, rounded half to even; nullopt when too long to compute here.
std::optional<Int128> referenceValue(std::string_view text, char separator, int shift) {
    const Reading r = referenceParse(text, separator);
    if (r.error)
        return std::nullopt;
    // Digits before and after the separator (blanks and sign are all that is left).
    std::string whole, fraction;
    bool seen = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            (seen ? fraction : whole) += c;
        else if (c == separator)
            seen = true;
    }
    // Zeros at the end of the fraction don't change the value but would count against the size
    // limits below.
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string all = whole + fraction;
    // Leading zeros go for the same reason; a text of zeros alone leaves nothing to find and
    // becomes "0".
    const auto first = all.find_first_not_of('0');
    all = first == std::string::npos ? std::string("0") : all.substr(first);
    // "12.34" with shift 1 gives all = 1234 and scale = 1, so 1234 / 10 rounds to 123 tenths.
    const int scale = static_cast<int>(fraction.size()) - shift; // value = all / 10^scale
    // Keeps the arithmetic inside 128 bits: 36 digits and two appended zeros stay below 10^38, and
    // 2 * rem below 2 * 10^36.
    if (all.size() > 36 || scale > 36 || scale < -2)
        return std::nullopt;
    Int128 n = 0;
    for (char c : all)
        n = n * 10 + (c - '0');
    if (scale <= 0) {
        for (int i = 0; i < -scale; ++i)
            n *= 10;
        return r.negative ? -n : n;
    }
    Int128 d = 1;
    for (int i = 0; i < scale; ++i)
        d *= 10;
    Int128 q = n / d;
    const Int128 rem = n % d;
    // With shift 1, "0.25" gives q = 2, rem = 5 and stays 2, while "0.35" gives q = 3, rem = 5 and
    // becomes 4. The sign is applied afterwards, so negative numbers round alike.
    if (2 * rem > d || (2 * rem == d && q % 2 != 0))
        ++q;
    return r.negative ? -q : q;
}

// The accepted range is low to high inclusive, after rounding. An error must be earned by a value
// outside it: TooLarge beyond the tooLargeBeyond limit, where there is one, otherwise the error
// given as outside.
template <typename T>
void checkReader(const NumberResult<T>& got, std::string_view text, char separator, int shift,
                 Int128 low, Int128 high, NumberError outside,
                 std::optional<Int128> tooLargeBeyond) {
    const Reading r = referenceParse(text, separator);
    if (r.error) {
        FUZZ_CHECK(std::holds_alternative<NumberError>(got) &&
                   std::get<NumberError>(got) == *r.error);
        return;
    }
    const auto value = referenceValue(text, separator, shift);
    if (const auto* error = std::get_if<NumberError>(&got)) {
        FUZZ_CHECK(*error == NumberError::TooLarge || *error == NumberError::OutOfRange);
        // For a station address 70000 must give OutOfRange and 3000000000 TooLarge. Where the
        // reference can't compute the value, just the kind of error is checked.
        if (value) {
            const bool beyond =
                tooLargeBeyond && (*value < -*tooLargeBeyond - 1 || *value > *tooLargeBeyond);
            FUZZ_CHECK(*value < low || *value > high);
            FUZZ_CHECK(*error == (beyond ? NumberError::TooLarge : outside));
        }
        return;
    }
    const T v = std::get<T>(got);
    FUZZ_CHECK(v >= low && v <= high);
    // A text too long for the reference is still held to the range above.
    if (value)
        FUZZ_CHECK(*value == v);
}

// The conversion to unsigned wraps modulo 2^64, so the remainder is the low byte of a negative
// number too: -1 gives "FF", 300 gives "2C".
std::string referenceByteDigits(std::int64_t number) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto b = static_cast<std::uint8_t>(static_cast<std::uint64_t>(number) % 256);
    return {hex[b / 16], hex[b % 16]};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t choice = in.byte();
    char separator = choice & 1 ? ',' : '.';
    // Now and then another separator, but never one that is part of the grammar already.
    if ((choice & 6) == 6) {
        const char c = static_cast<char>(in.byte());
        if (!(c >= '0' && c <= '9') && c != '+' && c != '-' && c != ' ' && c != '\t')
            separator = c;
    }
    const std::int64_t number = static_cast<std::int64_t>(std::uint64_t(in.u32()) << 32 | in.u32());
    // Takes all that is left, so the choices of fixed size must be drawn before it.
    const std::string_view text = in.restText();

    constexpr Int128 int32Max = INT32_MAX;
    checkReader(readAddressNumber(text, separator), text, separator, 0, INT32_MIN, INT32_MAX,
                NumberError::TooLarge, int32Max);
    checkReader(readStationAddress(text, separator), text, separator, 0, 0, 65535,
                NumberError::OutOfRange, int32Max);
    // An offset too large for any register is out of range, never "too large".
    checkReader(readOffsetTenths(text, separator), text, separator, 1, -32768, 32767,
                NumberError::OutOfRange, std::nullopt);

    FUZZ_CHECK(byteDigits(number) == referenceByteDigits(number));
    // The high byte comes first: 0x1234 must read "12 34".
    const auto word = static_cast<std::uint16_t>(number);
    FUZZ_CHECK(wordDigits(word) ==
               referenceByteDigits(word >> 8) + " " + referenceByteDigits(word & 0xFF));
    for (const char* control : {"Slaveaddr", "fhGPRSaddr", "just1", "just2"})
        for (const auto error : {NumberError::Empty, NumberError::NotANumber, NumberError::TooLarge,
                                 NumberError::OutOfRange})
            FUZZ_CHECK(!numberErrorMessage(control, error, separator).empty());
    return 0;
}
