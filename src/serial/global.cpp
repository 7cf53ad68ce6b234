/*
 * Translates between line rates in bit/s and speed codes through one table, filled on first use so
 * that lookups need no set-up call.
 */
#include "serial/global.h"

namespace {

constexpr std::array<std::int32_t, LineSpeedCount> kRates = {
    50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
    4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

LineSpeedTable g_lineSpeeds{};
bool g_lineTablesFilled = false;

} // namespace

void InitLineTables() {
    if (g_lineTablesFilled)
        return;
    // The code is the row's index, so the order of kRates fixes it: 9600 stands at index 12 and
    // gets code 12.
    for (int row = 0; row < LineSpeedCount; ++row)
        g_lineSpeeds[row] = {kRates[row], static_cast<std::int16_t>(row)};
    g_lineTablesFilled = true;
}

std::int32_t BaudToCode(std::int32_t baudrate) {
    InitLineTables();
    for (const LineSpeed& row : g_lineSpeeds)
        if (row.rate == baudrate)
            return row.code;
    return -1;
}

const LineSpeedTable& LineSpeeds() {
    InitLineTables();
    return g_lineSpeeds;
}

std::optional<std::int32_t> RateOfSpeedCode(int code) {
    if (code < 0 || code >= LineSpeedCount)
        return std::nullopt;
    return LineSpeeds()[code].rate;
}
