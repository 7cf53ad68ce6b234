#include "device/registertable.h"

#include "device/operatornumber.h"

#include <array>
#include <cctype>
#include <charconv>

namespace {

using K = RegisterKind;

// Stop lengths in bit times, in the order of usartStopEntries.
constexpr std::array<double, 3> kStopBits{1.0, 1.5, 2.0};

// Strings are built by appending: GCC 12 warns falsely (-Wrestrict) on `"text" + string`.
std::string tenthsText(int tenths) {
    const int magnitude = tenths < 0 ? -tenths : tenths;
    std::string text = tenths < 0 ? "-" : "";
    text.append(std::to_string(magnitude / 10)).append(".").append(std::to_string(magnitude % 10));
    return text;
}

// 1 -> "1", 1.5 -> "1.5": the stop lengths as the companion writes them.
std::string stopBitsText(double bits) {
    const int tenths = int(bits * 10);
    return tenths % 10 ? tenthsText(tenths) : std::to_string(tenths / 10);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<long> wholeNumber(std::string_view text) {
    long value = 0;
    const auto* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty())
        return std::nullopt;
    return value;
}

// The position of the text in the list, letter case aside.
template <std::size_t N>
std::optional<std::uint16_t> indexOf(const std::array<std::string_view, N>& entries,
                                     std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (lower(entries[i]) == lower(text))
            return static_cast<std::uint16_t>(i);
    return std::nullopt;
}

template <std::size_t N>
std::string joined(const std::array<std::string_view, N>& entries, bool lowered, int skip = -1) {
    std::string list;
    for (std::size_t i = 0; i < N; ++i) {
        if (int(i) == skip)
            continue;
        if (!list.empty())
            list += ' ';
        list += lowered ? lower(entries[i]) : std::string(entries[i]);
    }
    return list;
}

std::string hexAddress(std::uint16_t address) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        text += digits[(address >> shift) & 0xF];
    return text;
}

RegisterValue known(std::optional<double> number, std::string text) {
    return {true, number, std::move(text)};
}

} // namespace

RegisterValue decodeRegister(const RegisterEntry& entry, std::uint16_t raw) {
    const auto word = static_cast<std::int16_t>(raw);
    const auto index = static_cast<std::size_t>(raw);
    switch (entry.kind) {
    case K::Temperature:
        if (word == MeasurementError)
            return {false, std::nullopt, "error"};
        return known(word / 10.0, tenthsText(word));
    case K::Tenths:
        return known(word / 10.0, tenthsText(word));
    case K::Unsigned:
        return known(raw, std::to_string(raw));
    case K::RateIndex:
        if (index < btEntries.size()) {
            const std::string rate(btEntries[index]);
            return known(double(*wholeNumber(rate)), rate);
        }
        break;
    case K::StopBits:
        if (index < kStopBits.size())
            return known(kStopBits[index], stopBitsText(kStopBits[index]));
        break;
    case K::Parity:
        if (index < usartPsEntries.size())
            return known(std::nullopt, lower(usartPsEntries[index]));
        break;
    case K::SensorType:
        if (index < sensorTypeEntries.size())
            return known(std::nullopt, std::string(sensorTypeEntries[index]));
        break;
    }
    // An index outside the list: say what the register holds.
    std::string text = "unknown(";
    text.append(std::to_string(raw)).append(")");
    return {false, std::nullopt, text};
}

std::string acceptedValues(const RegisterEntry& entry) {
    if (!entry.writable)
        return "nothing (read only)";
    switch (entry.kind) {
    case K::Tenths: {
        std::string text = tenthsText(entry.low);
        text.append(" to ").append(tenthsText(entry.high));
        return text.append(" (degrees Celsius, one decimal)");
    }
    case K::Unsigned: {
        if (entry.low == entry.high)
            return std::to_string(entry.low);
        std::string text = std::to_string(entry.low);
        return text.append(" to ").append(std::to_string(entry.high));
    }
    case K::RateIndex:
        return joined(btEntries, false, btUnsupportedIndex).append(" (bit/s)");
    case K::StopBits: {
        std::string list;
        for (const double bits : kStopBits)
            list.append(list.empty() ? "" : " ").append(stopBitsText(bits));
        return list;
    }
    case K::Parity:
        return joined(usartPsEntries, true);
    case K::SensorType:
        return joined(sensorTypeEntries, false);
    case K::Temperature:
        break;
    }
    return "nothing (read only)";
}

std::variant<std::uint16_t, std::string> encodeRegister(const RegisterEntry& entry,
                                                        std::string_view text) {
    std::string refusal = "refused ";
    refusal.append(entry.name).append("=").append(text);
    refusal.append(" (register ").append(hexAddress(entry.address)).append("): ");
    const auto refused = [&] { return refusal.append("accepted ").append(acceptedValues(entry)); };
    if (!entry.writable)
        return refusal.append(entry.name).append(" is read only");
    switch (entry.kind) {
    case K::Tenths: {
        const auto tenths = readOffsetTenths(text, '.');
        if (const auto* value = std::get_if<std::int16_t>(&tenths))
            if (*value >= entry.low && *value <= entry.high)
                return static_cast<std::uint16_t>(*value);
        return refused();
    }
    case K::Unsigned: {
        const auto n = wholeNumber(text);
        if (n && *n >= entry.low && *n <= entry.high)
            return static_cast<std::uint16_t>(*n);
        return refused();
    }
    case K::RateIndex:
        for (std::size_t i = 0; i < btEntries.size(); ++i)
            if (int(i) != btUnsupportedIndex && btEntries[i] == text)
                return static_cast<std::uint16_t>(i);
        return refused();
    case K::StopBits:
        // The console's spelling (1.0, 1.5, 2.0) or the companion's (1, 1.5, 2).
        for (std::size_t i = 0; i < kStopBits.size(); ++i)
            if (text == usartStopEntries[i] || text == stopBitsText(kStopBits[i]))
                return static_cast<std::uint16_t>(i);
        return refused();
    case K::Parity:
        if (const auto index = indexOf(usartPsEntries, text))
            return *index;
        return refused();
    case K::SensorType:
        if (const auto index = indexOf(sensorTypeEntries, text))
            return *index;
        return refused();
    case K::Temperature:
        break;
    }
    return refusal.append(entry.name).append(" is read only");
}
