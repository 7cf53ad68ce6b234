#include "device/valuetext.h"

#include <charconv>

std::string valueText(float decodedValue, char decimalSeparator) {
    const float value = decodedValue / 10.0f;
    char buffer[64];
    // Shortest text that reads back as the same value, in plain positional notation.
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0");
    if (text == "-0")
        text.erase(0, 1); // no sign on zero
    for (char& c : text)
        if (c == '.')
            c = decimalSeparator;
    return text;
}
