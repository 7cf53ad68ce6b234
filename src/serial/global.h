#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The line speed table: 20 rows of a rate in bit/s and the serial library's speed code,
// which is the row's position (B50 = 0 ... B921600 = 19).
struct LineSpeed {
    std::int32_t rate;
    std::int16_t code;
};

constexpr int LineSpeedCount = 20;
using LineSpeedTable = std::array<LineSpeed, LineSpeedCount>;

// Fills the speed table; the first call of the process does the work, later calls return at once.
void InitLineTables();

// Speed code of a rate in bit/s (first matching row, rows 0 to 19), or -1 when the rate is not
// in the table. Fills the table first if no call to InitLineTables has yet.
std::int32_t BaudToCode(std::int32_t baudrate);

// The filled table, read-only.
const LineSpeedTable& LineSpeeds();

// Rate in bit/s of a speed code; nullopt for a code outside 0 to 19.
std::optional<std::int32_t> RateOfSpeedCode(int code);
