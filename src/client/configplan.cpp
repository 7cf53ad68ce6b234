/*
 * Compares held settings with wanted ones and puts the differences in the order they are to be
 * written. The ranks decide that order, and planChanges() then sets the address change aside when
 * several modules are targets.
 */
#include "client/configplan.h"

#include "client/output.h"
#include "device/registermap.h"

#include <algorithm>

QString ConfigChange::text() const {
    return nameOf(*reg) + ' ' + (held ? valueText(*reg, *held) : QString("unknown")) + " -> " +
           valueText(*reg, wanted);
}

QString ConfigChange::assignment() const {
    return nameOf(*reg) + '=' + valueText(*reg, wanted);
}

int writeRank(const RegisterEntry& entry) {
    if (entry.address == RegStationAddress)
        return 4;
    switch (entry.kind) {
    case RegisterKind::Parity:
        return 1;
    case RegisterKind::StopBits:
        return 2;
    case RegisterKind::RateIndex:
        return 3;
    default:
        return 0;
    }
}

std::vector<ConfigChange> differences(const SettingWords& held, const SettingWords& wanted) {
    std::vector<ConfigChange> changes;
    for (const RegisterEntry* entry : settingRegisters()) {
        const std::size_t row = rowOf(*entry);
        // A setting without a wanted value is left alone. An unknown held value differs from any
        // wanted one, so it is written too.
        if (wanted[row] && held[row] != wanted[row])
            changes.push_back({entry, held[row], *wanted[row]});
    }
    // Stable, so settings of equal rank, such as the offsets, stay in the order of
    // settingRegisters().
    std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
        return writeRank(*a.reg) < writeRank(*b.reg);
    });
    return changes;
}

ConfigPlan planChanges(const SettingWords& held, const SettingWords& wanted, bool oneModule) {
    ConfigPlan plan;
    for (const ConfigChange& change : differences(held, wanted))
        (change.reg->address == RegStationAddress && !oneModule ? plan.skipped : plan.writes)
            .push_back(change);
    return plan;
}
