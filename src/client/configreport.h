#pragma once

#include "client/configplan.h"
#include "client/writestep.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// What became of one write of a plan: `write`'s statuses and words.
struct ConfigWrite {
    using Status = WriteStatus;
    ConfigChange change;
    Status status = Status::NotSent;
    QString detail;
};

// What became of one module of an apply.
struct ModuleReport {
    enum class Status {
        Unchanged,   // it held the document's settings already
        Applied,     // every difference written and confirmed
        Differs,     // a dry run found differences and wrote nothing
        Failed,      // not read, or a write failed: `reason`, and what was applied before it
        Interrupted, // Ctrl+C before it was done
    };
    int address = 0;
    std::optional<int> newAddress{}; // where it answers after its station address was written
    Status status = Status::Unchanged;
    std::vector<ConfigChange> differences{}; // the skipped ones included
    std::vector<ConfigWrite> writes{};       // in the order sent, those never sent included
    std::vector<ConfigChange> skipped{};     // left alone by design: told once for all modules
    QString reason{};
    std::optional<std::uint16_t> randomId{}; // read to know it at a new station address

    // Sets the status from the writes and the reason; `interrupted` when Ctrl+C cut this
    // module short.
    void settle(bool dryRun, bool interrupted);
    bool succeeded() const {
        return status == Status::Unchanged || status == Status::Applied ||
               status == Status::Differs;
    }
};

QString statusName(ModuleReport::Status status);

// "station 4: offset-ch1 0.0 -> 1.5": a difference as it is found, before anything is written.
QString differenceLine(int address, const ConfigChange& change);
// The module's result in one line: "station 4: applied offset-ch1=1.5, sensor-type-ch1=J",
// "station 5: failed: offset-ch2=-1.5: the module refused it: exception 4 (...); applied before
// it: ...".
QString reportLine(const ModuleReport& report);
QJsonObject reportJson(const ModuleReport& report);

// 0 when every module was applied, unchanged, or (dry run) compared; 130 when interrupted; else
// 1.
int applyExitCode(const std::vector<ModuleReport>& reports, bool interrupted);
