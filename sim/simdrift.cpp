/*
 * Computes each temperature as base plus sine swing plus hashed noise, then writes all three to a
 * module. No state changes after construction, so moments can be asked for in any order and repeat
 * exactly.
 */
#include "sim/simdrift.h"
#include "sim/simmodule.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// SplitMix64: a well-mixed 64-bit value from any 64-bit input.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

} // namespace

SimDrift::SimDrift(std::uint32_t seed, Temperatures base) : m_seed(seed), m_base(base) {
    // Each source starts at its own point of the swing. A remainder of 900 gives a quarter turn,
    // so channel 1 would begin 20 tenths above its base.
    for (int source = 0; source < 3; ++source)
        m_phase[source] = double(mix((std::uint64_t(seed) << 8) | std::uint64_t(source)) % 3600) /
                          3600.0 * 2.0 * std::numbers::pi;
}

std::int16_t SimDrift::value(int source, std::int16_t base, const Motion& motion,
                             std::int64_t ms) const {
    const double swing =
        motion.amplitudeTenths *
        std::sin(2.0 * std::numbers::pi * double(ms) / motion.periodMs + m_phase[source]);
    // Floor division: the same step for the same moment, also before the start.
    const std::int64_t step = ms >= 0 ? ms / NoiseStepMs : (ms - NoiseStepMs + 1) / NoiseStepMs;
    // The source, 0 to 2, fits in the two bits freed by the shift, so sources get separate noise
    // within a step.
    const std::uint64_t key =
        (std::uint64_t(m_seed) << 32) ^ (std::uint64_t(step) << 2) ^ std::uint64_t(source);
    const int span = 2 * motion.noiseTenths + 1;
    // With noiseTenths 2 the span is 5, and remainders 0 to 4 become -2 to 2.
    const int noise = int(mix(key) % std::uint64_t(span)) - motion.noiseTenths;
    // The sum stays a long until it is clamped: 32767 plus 5 would otherwise wrap to a negative
    // value.
    const long tenths = std::lround(double(base) + swing) + noise;
    // Never the error value, never outside the register.
    return std::int16_t(std::clamp(tenths, -2047L, 32767L));
}

SimDrift::Temperatures SimDrift::at(std::int64_t ms) const {
    return {value(0, m_base.ch1, Ch1Motion, ms), value(1, m_base.ch2, Ch2Motion, ms),
            value(2, m_base.board, BoardMotion, ms)};
}

void SimDrift::apply(SimModule& module, std::int64_t ms) const {
    const Temperatures t = at(ms);
    module.setTempCh1(t.ch1);
    module.setTempCh2(t.ch2);
    module.setBoardTemp(t.board);
}
