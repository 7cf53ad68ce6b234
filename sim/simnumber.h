#pragma once

#include <charconv>
#include <optional>
#include <string_view>

// A whole decimal number from low to high that fills the whole text, or nullopt.
template <typename T> std::optional<T> parseNumber(std::string_view text, T low, T high) {
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
        return std::nullopt;
    return value;
}
