#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

// How a register's word becomes a value.
enum class ServeValueKind {
    Tenths,      // signed tenths of a degree
    Temperature, // signed tenths of a degree; -2048 is a failed measurement
    Unsigned,    // plain number
    LineSpeed,   // index into the speed list, published in bit/s
    StopBits,    // index: 1, 1.5, 2
    Parity,      // index: none, odd, even (text)
    SensorType,  // index: K J R S T E B N (text)
};

// A register that the service can poll, with its metric family and unit.
struct ServeRegister {
    const char* name; // "temp-ch1"
    std::uint16_t address;
    ServeValueKind kind;
    const char* metric; // metric family name without labels
    const char* unit;   // unit in the published JSON ("°C", "bit/s", "" for none)
    int channel;        // 1 or 2 for the per-channel registers, 0 otherwise
    const char* help;   // the metric family's help text
};

// The readable registers of the module (setting-mode is write only).
std::span<const ServeRegister> serveRegisters();
const ServeRegister* findServeRegister(const QString& name);

// The decoded value of a word: a number in the register's unit, a text (parity, sensor type),
// or neither when the word holds the error value or an index outside its list.
struct ServeValue {
    std::optional<double> number;
    QString text;
    bool valid() const { return number.has_value() || !text.isEmpty(); }
};
ServeValue decodeServeValue(const ServeRegister& reg, std::uint16_t raw);
