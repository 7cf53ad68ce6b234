#pragma once

#include "device/registertable.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <variant>
#include <vector>

// Words of a module's registers by row of the register table; nullopt where none is held or
// given.
using SettingWords = std::array<std::optional<std::uint16_t>, std::size(registerTable)>;

// A setting is a register that can be both read and written: what a module is commissioned
// with, as opposed to its readings (temperatures, random number) and commands (setting mode).
constexpr bool isSetting(const RegisterEntry& entry) {
    return entry.readable && entry.writable;
}
// The settings in the register table's order.
std::vector<const RegisterEntry*> settingRegisters();
// Row of the register in the table.
std::size_t rowOf(const RegisterEntry& entry);

// A module's settings as a document, with where and when they were taken.
struct ModuleConfig {
    static constexpr int formatVersion = 1;

    SettingWords settings;
    std::optional<std::uint16_t> randomId; // of the module saved; not applied
    QString port;
    QDateTime time;
    QString program; // "mk64d 1.4.0"
};

// The document as indented JSON: {"format-version": 1, "program", "port", "time", "random-id",
// "settings": {"station-address": 1, "line-speed": 9600, "parity": "none", ...}}. Values are
// written as `read --json` writes them: a number where the value is one, else its text.
QByteArray configDocument(const ModuleConfig& config);

// The document read back. Refused, with a message that names the offending key: anything but
// a JSON object, a format version other than this program's, an unknown key, a register that
// is not a setting, a value the register does not accept. Values are checked as `write` checks
// them; numbers and texts are both taken.
std::variant<ModuleConfig, QString> parseConfigDocument(const QByteArray& bytes);
