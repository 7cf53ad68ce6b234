// Hex text and decimal lists: GetByteArrForHexString and initArr_Long on any text, against a
// plain reading of the same rules; GetHEXString read back gives the bytes it was made from.
#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "modbus/framecodec.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string_view> split(std::string_view text, std::string_view delimiter) {
    std::vector<std::string_view> items;
    for (;;) {
        const auto at = text.find(delimiter);
        items.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return items;
        text.remove_prefix(at + delimiter.size());
    }
}

// One hex item: at least one digit 0-9, a-f, A-F, value at most 255 (leading zeros allowed).
std::optional<int> referenceHex(std::string_view item) {
    if (item.empty())
        return std::nullopt;
    long value = 0;
    for (char c : item) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = std::min(value * 16 + digit, 0x10000L);
    }
    if (value > 255)
        return std::nullopt;
    return static_cast<int>(value);
}

// One decimal item: an optional sign, at least one digit, within 32 bits signed.
std::optional<long long> referenceDecimal(std::string_view item) {
    bool negative = false;
    if (!item.empty() && (item.front() == '+' || item.front() == '-')) {
        negative = item.front() == '-';
        item.remove_prefix(1);
    }
    if (item.empty())
        return std::nullopt;
    long long value = 0;
    for (char c : item) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = std::min(value * 10 + (c - '0'), 1LL << 40);
    }
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return value;
}

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

void checkHex(std::string_view text, std::string_view delimiter) {
    const auto bytes = GetByteArrForHexString(text, delimiter);
    const std::string_view trimmed = trimSpaces(text);
    std::optional<ByteFrame> expected;
    if (!trimmed.empty() && !delimiter.empty()) {
        expected.emplace();
        for (const auto item : split(trimmed, delimiter)) {
            const auto value = referenceHex(item);
            if (!value) {
                expected.reset();
                break;
            }
            expected->push_back(static_cast<std::uint8_t>(*value));
        }
    }
    FUZZ_CHECK(bytes.has_value() == expected.has_value());
    if (bytes)
        FUZZ_CHECK(*bytes == *expected);
}

void checkList(std::string_view text) {
    const auto values = initArr_Long(text);
    std::optional<std::vector<std::int32_t>> expected{std::in_place};
    for (const auto item : split(text, ",")) {
        const auto value = referenceDecimal(item);
        if (!value) {
            expected.reset();
            break;
        }
        expected->push_back(static_cast<std::int32_t>(*value));
    }
    FUZZ_CHECK(values.has_value() == expected.has_value());
    if (values)
        FUZZ_CHECK(*values == *expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    // The first byte picks the delimiter: a single space (as every caller passes) or up to
    // three bytes taken from the input.
    const int delimiterLength = in.byte() % 4;
    std::string delimiter = " ";
    if (delimiterLength > 0) {
        const auto raw = in.bytes(static_cast<std::size_t>(delimiterLength));
        delimiter.assign(raw.begin(), raw.end());
    }
    const std::string_view text = in.restText();

    checkHex(text, delimiter);
    checkList(text);

    // Bytes to hex text and back: the text has the exact form, and reads back unchanged.
    const ByteFrame bytes(text.begin(), text.end());
    const std::string hex = GetHEXString(bytes);
    FUZZ_CHECK(hex.size() == (bytes.empty() ? 0 : bytes.size() * 3 - 1));
    if (!bytes.empty()) {
        const auto back = GetByteArrForHexString(hex, " ");
        FUZZ_CHECK(back && *back == bytes);
        const auto completed = completeRequest(hex);
        FUZZ_CHECK(completed.has_value() == (bytes.size() <= 32767));
        if (completed)
            FUZZ_CHECK(completed->size() == bytes.size() + 2 &&
                       CheckCRC(*completed, static_cast<std::int16_t>(completed->size())));
    }
    return 0;
}
