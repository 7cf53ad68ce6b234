#pragma once

#include "device/registertable.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

// The metric family of a register of the device's table that the service polls.
struct ServeRegister {
    const char* name;   // the register's name in the table: "temp-ch1"
    const char* metric; // metric family name without labels
    int channel;        // 1 or 2 for the per-channel registers, 0 otherwise
    const char* help;   // the metric family's help text

    const RegisterEntry& entry() const { return *findRegister(name); }
};

// Every readable register of the table, in the order their families are exposed.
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
