#pragma once

#include "client/moduleconfig.h"

#include <QString>

#include <optional>
#include <vector>

// One setting a module holds otherwise than the document says.
struct ConfigChange {
    const RegisterEntry* reg = nullptr;
    std::optional<std::uint16_t> held; // nullopt: the module's value is not known
    std::uint16_t wanted = 0;

    // "offset-ch1 0.0 -> 1.5"
    QString text() const;
    // "offset-ch1=1.5"
    QString assignment() const;
};

// What to write to one module, in a safe order: the channel settings first (offsets and
// thermocouple types), then parity and stop bits, then the line speed, the station address
// last. A line setting or the address changes how the module is reached from the next request
// on, so each is followed at once and the module stays reachable for every later write.
struct ConfigPlan {
    std::vector<ConfigChange> writes;
    // Differences left alone: the station address when more than one module is the target
    // (they would all end at one address).
    std::vector<ConfigChange> skipped;

    bool unchanged() const { return writes.empty() && skipped.empty(); }
};

// Rank of a setting in the write order, 0 first.
int writeRank(const RegisterEntry& entry);

// Every setting the document gives that the module holds otherwise, in write order.
std::vector<ConfigChange> differences(const SettingWords& held, const SettingWords& wanted);
// The plan for one module; `oneModule` when it is the only target.
ConfigPlan planChanges(const SettingWords& held, const SettingWords& wanted, bool oneModule);
