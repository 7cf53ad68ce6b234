/*
 * Sets a module's temperatures and silence anew for each request, from a running count of requests
 * and, with a seed, a drift over time. apply() must be called once per request, since the count
 * decides which ones get the error value or no answer.
 */
#include "sim/simtemperatures.h"

#include "sim/simmodule.h"

namespace {

constexpr std::int16_t ErrorValue = -2048;

} // namespace

SimTemperatures::SimTemperatures(const Settings& settings, SimDrift::Temperatures base)
    : m_settings(settings), m_base(base) {
    if (settings.driftSeed)
        m_drift.emplace(*settings.driftSeed, base);
}

bool SimTemperatures::active() const {
    return m_drift || m_settings.errorEvery > 0 || m_settings.silentEvery > 0;
}

void SimTemperatures::apply(SimModule& module, std::int64_t ms) {
    // The module's own silent fault is saved before the first overwrite below, else it would be
    // lost. With silentEvery 3, requests 3, 6 and 9 go unanswered.
    if (++m_heard == 1)
        m_alwaysSilent = module.faults().silent;
    const SimDrift::Temperatures t = m_drift ? m_drift->at(ms) : m_base;
    const bool error = m_settings.errorEvery > 0 && m_heard % m_settings.errorEvery == 0;
    module.setTempCh1(error ? ErrorValue : t.ch1);
    module.setTempCh2(error ? ErrorValue : t.ch2);
    module.setBoardTemp(t.board);
    if (m_settings.silentEvery > 0)
        module.faults().silent = m_alwaysSilent || m_heard % m_settings.silentEvery == 0;
}
