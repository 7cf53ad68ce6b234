#include "master/registernames.h"

#include "device/operatornumber.h"
#include "device/registermap.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>

namespace {

using K = RegisterKind;

constexpr std::array<RegisterName, 13> kNames{{
    {"temp-ch1", RegTempCh1, K::Temperature, true, false},
    {"temp-ch2", RegTempCh2, K::Temperature, true, false},
    {"board-temp", RegBoardTemp, K::Temperature, true, false},
    {"station-address", RegStationAddress, K::StationAddress, true, true},
    {"line-speed", RegLineSpeed, K::LineSpeed, true, true},
    {"stop-bits", RegStopBits, K::StopBits, true, true},
    {"parity", RegParity, K::Parity, true, true},
    {"random-id", RegRandomId, K::Unsigned, true, false},
    {"offset-ch1", RegOffsetCh1, K::Offset, true, true},
    {"offset-ch2", RegOffsetCh2, K::Offset, true, true},
    {"sensor-type-ch1", RegSensorTypeCh1, K::SensorType, true, true},
    {"sensor-type-ch2", RegSensorTypeCh2, K::SensorType, true, true},
    {"setting-mode", RegSettingMode, K::SettingMode, false, true},
}};

constexpr std::array<std::string_view, 3> kStopBits{"1", "1.5", "2"};
constexpr std::array<std::string_view, 3> kParity{"none", "odd", "even"};
constexpr int kOffsetMin = -128, kOffsetMax = 127;
constexpr int kStationMin = 1, kStationMax = 247;

std::string tenthsText(int tenths) {
    const int magnitude = tenths < 0 ? -tenths : tenths;
    return (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
           std::to_string(magnitude % 10);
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

template <std::size_t N>
std::optional<std::uint16_t> indexOf(const std::array<std::string_view, N>& entries,
                                     std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (lower(entries[i]) == lower(text))
            return static_cast<std::uint16_t>(i);
    return std::nullopt;
}

std::string hexAddress(std::uint16_t address) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        text += digits[(address >> shift) & 0xF];
    return text;
}

} // namespace

std::span<const RegisterName> registerNames() {
    return kNames;
}

const RegisterName* findRegisterName(std::string_view name) {
    for (const RegisterName& reg : kNames)
        if (reg.name == name)
            return &reg;
    return nullptr;
}

std::string registerValueText(const RegisterName& reg, std::uint16_t raw) {
    const auto index = static_cast<std::size_t>(raw);
    switch (reg.kind) {
    case K::Temperature:
        if (static_cast<std::int16_t>(raw) == MeasurementError)
            return "error";
        return tenthsText(static_cast<std::int16_t>(raw));
    case K::Offset:
        return tenthsText(static_cast<std::int16_t>(raw));
    case K::Unsigned:
    case K::StationAddress:
    case K::SettingMode:
        return std::to_string(raw);
    case K::LineSpeed:
        if (index < btEntries.size())
            return std::string(btEntries[index]);
        break;
    case K::StopBits:
        if (index < kStopBits.size())
            return std::string(kStopBits[index]);
        break;
    case K::Parity:
        if (index < kParity.size())
            return std::string(kParity[index]);
        break;
    case K::SensorType:
        if (index < sensorTypeEntries.size())
            return std::string(sensorTypeEntries[index]);
        break;
    }
    // An index outside the list: say what the register holds.
    return "unknown(" + std::to_string(raw) + ")";
}

bool registerValueIsNumber(const RegisterName& reg, std::uint16_t raw) {
    const std::string text = registerValueText(reg, raw);
    return text != "error" && text.rfind("unknown", 0) != 0 &&
           (reg.kind == K::Temperature || reg.kind == K::Offset || reg.kind == K::Unsigned ||
            reg.kind == K::StationAddress || reg.kind == K::LineSpeed || reg.kind == K::StopBits ||
            reg.kind == K::SettingMode);
}

std::string acceptedValues(const RegisterName& reg) {
    switch (reg.kind) {
    case K::Offset:
        return "-12.8 to 12.7 (degrees Celsius, one decimal)";
    case K::StationAddress:
        return "1 to 247";
    case K::LineSpeed: {
        std::string list;
        for (std::size_t i = 0; i < btEntries.size(); ++i)
            if (int(i) != btUnsupportedIndex)
                list += (list.empty() ? "" : " ") + std::string(btEntries[i]);
        return list + " (bit/s)";
    }
    case K::StopBits:
        return "1 1.5 2";
    case K::Parity:
        return "none odd even";
    case K::SensorType: {
        std::string list;
        for (const auto entry : sensorTypeEntries)
            list += (list.empty() ? "" : " ") + std::string(entry);
        return list;
    }
    case K::SettingMode:
        return "1";
    case K::Temperature:
    case K::Unsigned:
        break;
    }
    return "nothing (read only)";
}

std::variant<std::uint16_t, std::string> parseRegisterValue(const RegisterName& reg,
                                                            std::string_view text) {
    const std::string refusal = "refused " + std::string(reg.name) + "=" + std::string(text) +
                                " (register " + hexAddress(reg.address) + "): ";
    if (!reg.writable)
        return refusal + std::string(reg.name) + " is read only";
    const std::string accepts = "accepted " + acceptedValues(reg);
    switch (reg.kind) {
    case K::Offset: {
        const auto tenths = readOffsetTenths(text, '.');
        if (const auto* value = std::get_if<std::int16_t>(&tenths))
            if (*value >= kOffsetMin && *value <= kOffsetMax)
                return static_cast<std::uint16_t>(*value);
        return refusal + accepts;
    }
    case K::StationAddress: {
        const auto n = wholeNumber(text);
        if (n && *n >= kStationMin && *n <= kStationMax)
            return static_cast<std::uint16_t>(*n);
        return refusal + accepts;
    }
    case K::LineSpeed: {
        for (std::size_t i = 0; i < btEntries.size(); ++i)
            if (int(i) != btUnsupportedIndex && btEntries[i] == text)
                return static_cast<std::uint16_t>(i);
        return refusal + accepts;
    }
    case K::StopBits: {
        const std::string_view canonical = text == "1.0" ? "1" : text == "2.0" ? "2" : text;
        if (const auto index = indexOf(kStopBits, canonical))
            return *index;
        return refusal + accepts;
    }
    case K::Parity:
        if (const auto index = indexOf(kParity, text))
            return *index;
        return refusal + accepts;
    case K::SensorType:
        if (const auto index = indexOf(sensorTypeEntries, text))
            return *index;
        return refusal + accepts;
    case K::SettingMode:
        if (text == "1")
            return std::uint16_t{1};
        return refusal + accepts;
    case K::Temperature:
    case K::Unsigned:
        break;
    }
    return refusal + std::string(reg.name) + " is read only";
}

std::vector<ReadSpan> readSpans(const std::vector<const RegisterName*>& names) {
    std::vector<const RegisterName*> wanted;
    for (const RegisterName* reg : names)
        if (reg && reg->readable && std::find(wanted.begin(), wanted.end(), reg) == wanted.end())
            wanted.push_back(reg);
    std::sort(wanted.begin(), wanted.end(),
              [](const RegisterName* a, const RegisterName* b) { return a->address < b->address; });
    std::vector<ReadSpan> spans;
    for (const RegisterName* reg : wanted) {
        // Every register between is in the map only when the addresses follow each other.
        if (!spans.empty() && spans.back().first + spans.back().registers.size() == reg->address)
            spans.back().registers.push_back(reg);
        else
            spans.push_back({reg->address, {reg}});
    }
    return spans;
}
