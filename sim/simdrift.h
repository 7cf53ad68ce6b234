#pragma once

#include <cstdint>

class SimModule;

// Temperatures that move, so that a trend against the simulator has something to show: each
// channel and the board swing slowly around a base value (periods of minutes) with a little
// noise. Everything follows from the seed and the time, so the same seed gives the same value
// at the same moment of a run.
class SimDrift {
public:
    // In tenths of a degree, as the registers hold them.
    struct Temperatures {
        std::int16_t ch1 = 253;
        std::int16_t ch2 = 248;
        std::int16_t board = 301;
    };

    // Swing amplitude and period, and noise (uniform, at most this far off) per source.
    struct Motion {
        double amplitudeTenths;
        double periodMs;
        int noiseTenths;
    };
    static constexpr Motion Ch1Motion{20, 300000, 2};  // ±2.0 °C over 5 minutes
    static constexpr Motion Ch2Motion{15, 420000, 2};  // ±1.5 °C over 7 minutes
    static constexpr Motion BoardMotion{5, 900000, 1}; // ±0.5 °C over 15 minutes
    static constexpr std::int64_t NoiseStepMs = 100;   // the noise holds for this long

    SimDrift(std::uint32_t seed, Temperatures base);

    // The temperatures `ms` after the start of the run.
    Temperatures at(std::int64_t ms) const;
    // Sets the module's temperature registers to at(ms).
    void apply(SimModule& module, std::int64_t ms) const;

private:
    std::int16_t value(int source, std::int16_t base, const Motion& motion, std::int64_t ms) const;

    std::uint32_t m_seed;
    Temperatures m_base;
    double m_phase[3];
};
