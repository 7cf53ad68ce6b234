/*
 * Turns the record of one module's apply into a status, a line of text, a JSON object and a share
 * in the exit code. settle() has to run first, since the other functions go by the status it sets.
 * The text names the first failure and sums up the rest, while the JSON carries each write with
 * its own status and detail.
 */
#include "client/configreport.h"

#include "client/exitcode.h"
#include "client/output.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace {

using W = ConfigWrite::Status;
using M = ModuleReport::Status;

QString station(const ModuleReport& report) {
    return "station " + QString::number(report.address);
}

QString assignments(const std::vector<ConfigChange>& changes) {
    QStringList list;
    for (const ConfigChange& change : changes)
        list << change.assignment();
    return list.isEmpty() ? QString("nothing") : list.join(", ");
}

std::vector<ConfigChange> withStatus(const ModuleReport& report, W status) {
    std::vector<ConfigChange> changes;
    for (const ConfigWrite& write : report.writes)
        if (write.status == status)
            changes.push_back(write.change);
    return changes;
}

// The first write that failed, as the user reads it.
QString failedWrite(const ConfigWrite& write) {
    const QString what = write.change.assignment();
    switch (write.status) {
    case W::Refused:
        return what + ": " + write.detail;
    case W::NotConfirmed:
        return what + " sent, not confirmed: " + write.detail;
    // Callers pass only unconfirmed writes, so what arrives here was never sent.
    default:
        return what + " not sent: " + write.detail;
    }
}

QJsonObject changeJson(const ConfigChange& change) {
    QJsonObject object{{"setting", nameOf(*change.reg)},
                       {"wanted", jsonValue(*change.reg, change.wanted)}};
    // An unknown held value becomes a JSON null, so the key is present in each change.
    object.insert("held", change.held ? jsonValue(*change.reg, *change.held) : QJsonValue());
    return object;
}

} // namespace

void ModuleReport::settle(bool dryRun, bool interrupted) {
    // True for an empty list as well, so a dry run or a module with nothing to write is not taken
    // for a failure.
    const bool allConfirmed = std::all_of(writes.begin(), writes.end(), [](const ConfigWrite& w) {
        return w.status == W::Confirmed;
    });
    // The order of the tests matters: an interruption outranks a failure, and a failed read
    // outranks the dry run, which would otherwise report the module as unchanged. In a dry run
    // with two differences of which one is skipped, 2 > 1 gives Differs; with only the skipped
    // one, 1 > 1 is false and the module is Unchanged.
    if (interrupted)
        status = M::Interrupted;
    else if (!reason.isEmpty() || !allConfirmed)
        status = M::Failed;
    else if (dryRun)
        status = differences.size() > skipped.size() ? M::Differs : M::Unchanged;
    else
        status = writes.empty() ? M::Unchanged : M::Applied;
}

QString statusName(ModuleReport::Status status) {
    switch (status) {
    case M::Unchanged:
        return "unchanged";
    case M::Applied:
        return "applied";
    case M::Differs:
        return "differs";
    case M::Failed:
        return "failed";
    case M::Interrupted:
        return "interrupted";
    }
    return {};
}

QString differenceLine(int address, const ConfigChange& change) {
    return "station " + QString::number(address) + ": " + change.text();
}

QString reportLine(const ModuleReport& report) {
    const QString applied = assignments(withStatus(report, W::Confirmed));
    const QString moved =
        report.newAddress ? " (answers at " + QString::number(*report.newAddress) + " now)" : "";
    switch (report.status) {
    case M::Unchanged:
        return station(report) + ": unchanged";
    case M::Applied:
        return station(report) + ": applied " + applied + moved;
    case M::Differs:
        // Skipped changes are also among the differences, so the subtraction leaves those a real
        // run would write. settle() chose Differs only where that is at least one.
        return station(report) + ": differs in " +
               QString::number(report.differences.size() - report.skipped.size()) +
               (report.differences.size() - report.skipped.size() == 1 ? " setting" : " settings") +
               ", nothing written";
    case M::Failed: {
        // The first write not confirmed is the one that stopped the run, since sending ends there.
        const auto failed =
            std::find_if(report.writes.begin(), report.writes.end(),
                         [](const ConfigWrite& w) { return w.status != W::Confirmed; });
        // A reason for the whole module comes first, because a refused move leaves its writes
        // unsent without one of them being at fault. With no reason, offset-ch1=1.5 confirmed and
        // offset-ch2=-1.5 refused, the line names offset-ch2 as the failure and offset-ch1 as
        // applied before it.
        const QString why = !report.reason.isEmpty()        ? report.reason
                            : failed != report.writes.end() ? failedWrite(*failed)
                                                            : QString("unknown");
        QString line = station(report) + ": failed: " + why + "; applied before it: " + applied;
        const auto unsent = withStatus(report, W::NotSent);
        // The failing write itself is named above.
        if (failed != report.writes.end() && failed->status != W::NotSent && !unsent.empty())
            line += "; not written: " + assignments(unsent);
        return line + moved;
    }
    case M::Interrupted: {
        // Ctrl+C came before the module was read, so there are no settings to list and the reason
        // alone is given.
        if (report.writes.empty() && report.differences.empty() && !report.reason.isEmpty())
            return station(report) + ": interrupted: " + report.reason;
        QString line = station(report) + ": interrupted; applied: " + applied;
        // A write that was sent but not confirmed may have changed the module, so it is named
        // apart from those never sent.
        for (const ConfigWrite& write : report.writes)
            if (write.status == W::NotConfirmed)
                line += "; " + failedWrite(write);
        const auto unsent = withStatus(report, W::NotSent);
        if (!unsent.empty())
            line += "; not written: " + assignments(unsent);
        return line + moved;
    }
    }
    return {};
}

QJsonObject reportJson(const ModuleReport& report) {
    QJsonObject object{{"address", report.address}, {"status", statusName(report.status)}};
    if (report.newAddress)
        object.insert("new-address", *report.newAddress);
    if (report.randomId)
        object.insert("random-id", int(*report.randomId));
    // The three arrays are inserted even when empty, whereas the new address, random number and
    // reason appear only when they are set.
    QJsonArray differences;
    for (const ConfigChange& change : report.differences)
        differences.append(changeJson(change));
    object.insert("differences", differences);
    QJsonArray writes;
    for (const ConfigWrite& write : report.writes) {
        QJsonObject entry{{"setting", nameOf(*write.change.reg)},
                          {"value", jsonValue(*write.change.reg, write.change.wanted)},
                          {"status", statusWord(write.status)}};
        if (!write.detail.isEmpty())
            entry.insert("detail", write.detail);
        writes.append(entry);
    }
    object.insert("writes", writes);
    QJsonArray skipped;
    for (const ConfigChange& change : report.skipped)
        skipped.append(changeJson(change));
    object.insert("skipped", skipped);
    if (!report.reason.isEmpty())
        object.insert("reason", report.reason);
    return object;
}

int applyExitCode(const std::vector<ModuleReport>& reports, bool interrupted) {
    // An interruption decides the code even if each module reported so far succeeded. Without one,
    // an empty list of reports gives ExitOk.
    if (interrupted)
        return ExitInterrupted;
    return std::all_of(reports.begin(), reports.end(),
                       [](const ModuleReport& r) { return r.succeeded(); })
               ? ExitOk
               : ExitDeviceError;
}
