#pragma once

#include "sim/simdrift.h"

#include <cstdint>
#include <optional>

class SimModule;

// What the module's temperatures do request by request, for a trend to show: fixed values or a
// drift, the error value -2048 on every Nth request heard (a thermocouple that loses contact now
// and then), and no answer at all on every Mth (the master times out). Off: nothing changes.
class SimTemperatures {
public:
    struct Settings {
        std::optional<std::uint32_t> driftSeed; // drift with this seed; fixed values without
        int errorEvery = 0;                     // 0: never
        int silentEvery = 0;                    // 0: never
    };

    // `base`: the module's temperatures at the start.
    SimTemperatures(const Settings& settings, SimDrift::Temperatures base);

    bool active() const;
    // For the request heard `ms` after the start: sets the registers and the silence.
    void apply(SimModule& module, std::int64_t ms);

private:
    Settings m_settings;
    SimDrift::Temperatures m_base;
    std::optional<SimDrift> m_drift;
    std::int64_t m_heard = 0;
    bool m_alwaysSilent = false; // `--fault silent` as given
};
