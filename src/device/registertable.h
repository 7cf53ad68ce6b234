#pragma once

#include "device/registermap.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// What a register's word holds; each kind has one decoder and one encoder below.
enum class RegisterKind {
    Temperature, // signed tenths of a degree; -2048 is a failed measurement
    Tenths,      // signed tenths of a degree (the offsets)
    Unsigned,    // a plain number
    RateIndex,   // index of the speed list btEntries, in bit/s
    StopBits,    // index of usartStopEntries: 1, 1.5 or 2 bit times
    Parity,      // index of usartPsEntries: none, odd, even
    SensorType,  // index of sensorTypeEntries: K J R S T E B N
};

// One register of the module: the one place that says what it is.
struct RegisterEntry {
    std::string_view name; // as the companion programs take it: "temp-ch1"
    std::uint16_t address;
    RegisterKind kind;
    std::string_view unit; // "°C", "bit/s", "" for none
    bool readable;
    bool writable;
    int low = 0; // what a write may hold, for Unsigned (the number) and Tenths (the tenths)
    int high = 0;
};

// clang-format off
// In the order `read all` shows them.
inline constexpr RegisterEntry registerTable[]{
    // name              address           kind                      unit     read   write  low   high
    {"temp-ch1",         RegTempCh1,       RegisterKind::Temperature, "°C",    true,  false},
    {"temp-ch2",         RegTempCh2,       RegisterKind::Temperature, "°C",    true,  false},
    {"board-temp",       RegBoardTemp,     RegisterKind::Temperature, "°C",    true,  false},
    {"station-address",  RegStationAddress, RegisterKind::Unsigned,   "",      true,  true,  1,    247},
    {"line-speed",       RegLineSpeed,     RegisterKind::RateIndex,   "bit/s", true,  true},
    {"stop-bits",        RegStopBits,      RegisterKind::StopBits,    "",      true,  true},
    {"parity",           RegParity,        RegisterKind::Parity,      "",      true,  true},
    {"random-id",        RegRandomId,      RegisterKind::Unsigned,    "",      true,  false},
    {"offset-ch1",       RegOffsetCh1,     RegisterKind::Tenths,      "°C",    true,  true,  -128, 127},
    {"offset-ch2",       RegOffsetCh2,     RegisterKind::Tenths,      "°C",    true,  true,  -128, 127},
    {"sensor-type-ch1",  RegSensorTypeCh1, RegisterKind::SensorType,  "",      true,  true},
    {"sensor-type-ch2",  RegSensorTypeCh2, RegisterKind::SensorType,  "",      true,  true},
    {"setting-mode",     RegSettingMode,   RegisterKind::Unsigned,    "",      false, true,  1,    1},
};
// clang-format on

// The row of the register of that name or address; -1 for none.
constexpr int registerIndex(std::string_view name) {
    for (std::size_t i = 0; i < std::size(registerTable); ++i)
        if (registerTable[i].name == name)
            return int(i);
    return -1;
}
constexpr int registerIndexAt(std::uint16_t address) {
    for (std::size_t i = 0; i < std::size(registerTable); ++i)
        if (registerTable[i].address == address)
            return int(i);
    return -1;
}
// The register of that name or address; nullptr for none.
inline const RegisterEntry* findRegister(std::string_view name) {
    const int i = registerIndex(name);
    return i < 0 ? nullptr : &registerTable[i];
}
inline const RegisterEntry* findRegisterAt(std::uint16_t address) {
    const int i = registerIndexAt(address);
    return i < 0 ? nullptr : &registerTable[i];
}
// The register of that name, for tables built at compile time (a wrong name does not compile).
consteval const RegisterEntry& registerNamed(std::string_view name) {
    const int i = registerIndex(name);
    if (i < 0)
        throw "no register of that name";
    return registerTable[i];
}

// A word of the register decoded.
struct RegisterValue {
    bool known = false;           // false: the measurement error, or an index outside its list
    std::optional<double> number; // the value in the register's unit, where the kind is a number
    std::string text;             // as the companion prints it: "25.3", "9600", "1.5", "none", "K";
                                  // "error" or "unknown(N)" when not known
};
RegisterValue decodeRegister(const RegisterEntry& entry, std::uint16_t raw);

// What a write may hold, for messages: "-12.8 to 12.7 (degrees Celsius, one decimal)",
// "K J R S T E B N", ... ("nothing (read only)" for a read-only register).
std::string acceptedValues(const RegisterEntry& entry);
// The word for a text the user gave, or a message that names the value, the register and what
// it accepts.
std::variant<std::uint16_t, std::string> encodeRegister(const RegisterEntry& entry,
                                                        std::string_view text);
