#pragma once

#include <cstdint>

// numerator / divisor to the nearest whole number, a half to the even neighbour, in whole
// numbers so that a half is exact (divisor > 0).
constexpr std::uint64_t roundHalfEven(std::uint64_t numerator, std::uint64_t divisor) {
    std::uint64_t quotient = numerator / divisor;
    const std::uint64_t rest = numerator % divisor;
    // 2 * rest against divisor, without overflow: rest > divisor - rest.
    if (rest > divisor - rest || (rest == divisor - rest && quotient % 2 == 1))
        ++quotient;
    return quotient;
}
