#pragma once

#include "client/configreport.h"
#include "client/result.h"
#include "client/writestep.h"

#include <QString>

#include <functional>
#include <optional>

// A module's settings as read, with its random number when asked for.
struct HeldSettings {
    SettingWords settings;
    std::optional<std::uint16_t> randomId;
};

// Reads, compares and writes modules' settings on one line, through `write`'s own step (the
// same value checks, the same confirmation by read-back). Every module is reached at the line
// settings the command began with; a module whose line settings change is followed there for
// its read-backs, and the next module is reached at the first settings again. Ctrl+C
// (`interrupted`, asked between requests) ends it after the request on the line.
class ConfigApply {
public:
    ConfigApply(RequestLine line, std::function<bool()> interrupted, LineSettings start);

    // Every setting of the module at `address`, and its random number when `withRandomId`; a
    // device failure ("time-out", "exception 2 (illegal data address)", ...) otherwise.
    Result<HeldSettings> read(int address, bool withRandomId);

    // Reads the module, tells each difference it would write to `onDifference`, and unless
    // `dryRun` writes the differences in the safe order, each read back where the module then
    // answers. The station address is written only when `oneModule`, and only when no station
    // answers at the new address yet; the module is then confirmed there by its random number,
    // and its old address must have fallen silent. Stops at the first write that fails.
    ModuleReport apply(int address, const SettingWords& wanted, bool oneModule, bool dryRun,
                       const std::function<void(const ConfigChange&)>& onDifference = {});

private:
    // Who answers at an address: nobody (a time-out), a station and its random number, or
    // something else (a refusal, a bad frame, a port gone), said in `trouble`.
    struct StationAnswer {
        std::optional<std::uint16_t> randomId;
        QString trouble;
        bool silent() const { return !randomId && trouble.isEmpty(); }
    };
    StationAnswer whoAnswers(int address);
    // Refuses the move when the module's random number cannot be read or the new address
    // answers already: the reason, with every write marked unsent.
    bool checkMove(ModuleReport& report, int target);
    void writeAll(ModuleReport& report);

    RequestLine m_line;
    std::function<bool()> m_interrupted;
    LineSettings m_start;
};
