#pragma once

#include <cstdint>

// Monotonic millisecond tick counter of 32 bits, as a system tick count: it wraps
// every 2^32 ms, so callers take elapsed time as the unsigned difference of two readings.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint32_t tickCount() const = 0;
};

// Elapsed milliseconds from `earlier` to `later`, correct across one wrap of the counter.
inline std::uint32_t ticksBetween(std::uint32_t earlier, std::uint32_t later) {
    return later - earlier;
}
