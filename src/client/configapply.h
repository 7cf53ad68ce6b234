#pragma once

#include "client/configreport.h"
#include "master/linesettings.h"
#include "master/masterrequest.h"
#include "master/masterresult.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>

// The line a commissioning command talks over: one request at a time, the line settings the
// master uses, and whether Ctrl+C came (asked between requests, never during one).
struct ConfigLine {
    std::function<MasterResult(const MasterRequest&)> run;
    std::function<std::optional<QString>(const LineSettings&)> setLine;
    std::function<bool()> interrupted;
};

// A module's settings as read, with its random number when asked for.
struct HeldSettings {
    SettingWords settings;
    std::optional<std::uint16_t> randomId;
};

// Reads, compares and writes modules' settings on one line. Every module is reached at the
// line settings the command began with; a module whose line settings change is followed there
// for its read-backs, and the next module is reached at the first settings again.
class ConfigApply {
public:
    ConfigApply(ConfigLine line, LineSettings start);

    // Every setting of the module at `address`, and its random number when `withRandomId`;
    // why not ("time-out", "exception 2 (illegal data address)", ...).
    std::variant<HeldSettings, QString> read(int address, bool withRandomId);

    // Reads the module, tells each difference it would write to `onDifference`, and unless
    // `dryRun` writes the differences in the safe order, each read back after the master has
    // followed a new line speed, parity, stop bits or station address. The station address is
    // written only when `oneModule`, and only when no station answers at the new address yet;
    // then the module is confirmed there by its random number, and its old address must have
    // fallen silent. Stops at the first write that fails.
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
    MasterResult run(const MasterRequest& request);
    void writeAll(ModuleReport& report, int& address, std::optional<std::uint16_t> randomId);

    ConfigLine m_line;
    LineSettings m_start;
    LineSettings m_current;
};

// The line after a write of a line setting, which the module takes up after its reply.
LineSettings lineAfterWrite(LineSettings line, const RegisterEntry& reg, std::uint16_t raw);
