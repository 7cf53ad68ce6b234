#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The module's registers by the names the companion takes, with their value text.
enum class RegisterKind {
    Temperature,    // signed tenths of a degree, -2048 a failed measurement: "25.3", "error"
    Unsigned,       // a plain number
    StationAddress, // 1 to 247
    LineSpeed,      // index of the speed list, shown as the rate in bit/s
    StopBits,       // index: 1, 1.5, 2
    Parity,         // index: none, odd, even
    Offset,         // signed tenths of a degree, -12.8 to 12.7
    SensorType,     // index: K J R S T E B N
    SettingMode,    // write only: 1 enters the setting mode
};

struct RegisterName {
    std::string_view name;
    std::uint16_t address;
    RegisterKind kind;
    bool readable;
    bool writable;
};

// In the order `read all` shows them.
std::span<const RegisterName> registerNames();
const RegisterName* findRegisterName(std::string_view name);

// The value of the register as the window shows it, in its units.
std::string registerValueText(const RegisterName& reg, std::uint16_t raw);
// Whether that text is a number (JSON writes it bare) rather than a word.
bool registerValueIsNumber(const RegisterName& reg, std::uint16_t raw);

// What a value may be, for messages: "-12.8 to 12.7 °C", "K J R S T E B N", ...
std::string acceptedValues(const RegisterName& reg);
// The register value for a text the user gave, or a message that names the value, the
// register and what it accepts.
std::variant<std::uint16_t, std::string> parseRegisterValue(const RegisterName& reg,
                                                            std::string_view text);

// Registers read together: consecutive addresses of the map in one request.
struct ReadSpan {
    std::uint16_t first = 0;
    std::vector<const RegisterName*> registers; // at first, first + 1, ...
};
// The spans that cover `names` (readable ones, each once), in address order.
std::vector<ReadSpan> readSpans(const std::vector<const RegisterName*>& names);
