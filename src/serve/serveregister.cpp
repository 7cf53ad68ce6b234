/*
 * Ties the device's readable registers to metric families and turns raw words into values. The
 * rows are compile-time constants checked against the device's register table, so a row can look
 * up its own table entry by name. A caller finds a row by name or walks them all, then hands the
 * row and a word to decodeServeValue, which leaves the decoding to the device's table.
 */
#include "serve/serveregister.h"

#include <array>

namespace {

// Shared by the rows of both channels, since temp-ch1 and temp-ch2 belong to one family and a
// Prometheus family has a single help text.
constexpr const char* temperatureHelp = "Channel temperature.";
constexpr const char* offsetHelp = "Offset added to the channel's temperature.";
constexpr const char* typeHelp = "Sensor type of the channel (in the label; the value is 1).";

// clang-format off
constexpr std::array<ServeRegister, 12> registers{{
    {"temp-ch1",        "mk64d_temperature_celsius",       1, temperatureHelp},
    {"temp-ch2",        "mk64d_temperature_celsius",       2, temperatureHelp},
    {"board-temp",      "mk64d_board_temperature_celsius", 0, "Temperature of the module's board."},
    {"offset-ch1",      "mk64d_offset_celsius",            1, offsetHelp},
    {"offset-ch2",      "mk64d_offset_celsius",            2, offsetHelp},
    {"station-address", "mk64d_station_address",           0, "Station address the module holds."},
    {"line-speed",      "mk64d_line_speed_baud",           0, "Line speed the module holds, in bit/s."},
    {"stop-bits",       "mk64d_stop_bit_length",           0,
     "Stop length the module holds, in bit times (1, 1.5 or 2)."},
    {"parity",          "mk64d_parity_info",               0,
     "Parity the module holds (in the label; the value is 1)."},
    {"random-id",       "mk64d_random_id",                 0, "Random number of the module."},
    {"sensor-type-ch1", "mk64d_sensor_type_info",          1, typeHelp},
    {"sensor-type-ch2", "mk64d_sensor_type_info",          2, typeHelp},
}};
// clang-format on

// Each row names a readable register of the table, and every readable register has a row.
constexpr bool coversTheTable() {
    // The index is tested first because a negative one must not reach registerTable.
    // ServeRegister::entry() dereferences its lookup without a test and relies on this check.
    for (const ServeRegister& reg : registers)
        if (registerIndex(reg.name) < 0 || !registerTable[registerIndex(reg.name)].readable)
            return false;
    // The count covers the other direction: each true flag adds 1, so a thirteenth readable
    // register in the device's table would not match the twelve rows here.
    std::size_t readable = 0;
    for (const RegisterEntry& entry : registerTable)
        readable += entry.readable;
    return readable == registers.size();
}
// A renamed register, or a new readable one without a row, stops the build instead of going
// unexposed.
static_assert(coversTheTable());

} // namespace

std::span<const ServeRegister> serveRegisters() {
    return registers;
}

const ServeRegister* findServeRegister(const QString& name) {
    // The pointer returned refers to the static table, so it stays valid for the whole run and
    // nobody frees it. An unknown name gives nullptr.
    for (const auto& reg : registers)
        if (name == QLatin1String(reg.name))
            return &reg;
    return nullptr;
}

ServeValue decodeServeValue(const ServeRegister& reg, std::uint16_t raw) {
    const RegisterValue decoded = decodeRegister(reg.entry(), raw);
    ServeValue value;
    // A word without a known meaning leaves both number and text empty, which makes valid() false.
    if (!decoded.known)
        return value;
    // A number wins over a text, so at most one of the two is ever filled.
    if (decoded.number)
        value.number = decoded.number;
    else
        value.text = QString::fromStdString(decoded.text);
    return value;
}
