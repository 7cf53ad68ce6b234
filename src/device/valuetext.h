#pragma once

#include <string>

// A value in tenths shown as DecodedValue / 10: shortest decimal, no exponent, no trailing
// zeros, "0" before the separator below 1, "-" for negatives, the user's decimal separator.
// 253 -> "25.3", 250 -> "25", 5 -> "0.5", -5 -> "-0.5", -32768 -> "-3276.8".
std::string valueText(float decodedValue, char decimalSeparator);
