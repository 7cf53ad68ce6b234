/*
 * Brings one module at a time to the wanted settings over a shared request line. apply() reads
 * what the module holds, plans the differences and, unless it is a dry run, sends them one by one
 * until a write fails or the user interrupts. A change of station address is guarded on both
 * sides: checkMove() runs before the first write, and writeAll() asks both addresses after the
 * last. What happened is gathered in a ModuleReport, whose settle() turns it into a status on each
 * way out.
 */
#include "client/configapply.h"

#include "device/registermap.h"
#include "master/registernames.h"

namespace {

using W = WriteStatus;

QString stationText(int address) {
    return "station " + QString::number(address);
}

// Gives the writes from index `from` to the end the same reason; those before it keep their own
// status.
void markRest(ModuleReport& report, std::size_t from, const QString& why) {
    for (std::size_t i = from; i < report.writes.size(); ++i) {
        report.writes[i].status = W::NotSent;
        report.writes[i].detail = why;
    }
}

} // namespace

ConfigApply::ConfigApply(RequestLine line, std::function<bool()> interrupted, LineSettings start)
    : m_line(std::move(line)), m_interrupted(std::move(interrupted)), m_start(start) {}

Result<HeldSettings> ConfigApply::read(int address, bool withRandomId) {
    // Every module of the line is first met at the settings the command began with.
    if (!(m_line.line() == m_start))
        if (const auto why = m_line.setLine(m_start))
            return Failure{*why};
    std::vector<const RegisterName*> names = settingRegisters();
    if (withRandomId)
        names.push_back(&registerNamed("random-id"));
    HeldSettings held;
    for (const ReadSpan& span : readSpans(names)) {
        const auto result = m_line.run(MasterRequest::readRegisters(
            std::uint8_t(address), span.first, std::uint16_t(span.registers.size())));
        // One unanswered span fails the whole read, so a caller never plans from partly read
        // settings.
        if (result.outcome != RequestOutcome::Answered)
            return Failure{describe(result)};
        for (std::size_t i = 0; i < span.registers.size(); ++i) {
            // The random number is no setting and is kept out of the table that is compared with
            // the wanted values.
            if (span.registers[i]->address == RegRandomId)
                held.randomId = result.values[i];
            else
                held.settings[rowOf(*span.registers[i])] = result.values[i];
        }
    }
    return held;
}

ConfigApply::StationAnswer ConfigApply::whoAnswers(int address) {
    const auto result =
        m_line.run(MasterRequest::readRegisters(std::uint8_t(address), RegRandomId, 1));
    switch (result.outcome) {
    case RequestOutcome::Answered:
        return {result.values[0], {}};
    case RequestOutcome::TimedOut:
        return {};
    // A refusal is still a reply, so the address is taken even though no random number came back.
    case RequestOutcome::Exception:
        return {std::nullopt, stationText(address) +
                                  " answers already: it refused to give its random number (" +
                                  describe(result) + ")"};
    case RequestOutcome::BadFrame:
        return {std::nullopt,
                "something answers at " + stationText(address) + " already: " + describe(result)};
    case RequestOutcome::PortGone:
    case RequestOutcome::NotSent:
        break;
    }
    // Nothing was learned about the station here, but the text makes silent() false, so an address
    // that could not be asked is not taken for a free one.
    return {std::nullopt, "asking " + stationText(address) + ": " + describe(result)};
}

ModuleReport ConfigApply::apply(int address, const SettingWords& wanted, bool oneModule,
                                bool dryRun,
                                const std::function<void(const ConfigChange&)>& onDifference) {
    ModuleReport report;
    report.address = address;
    if (m_interrupted()) {
        report.reason = "not read";
        report.settle(dryRun, true);
        return report;
    }
    const auto held = read(address, false);
    if (!held) {
        report.reason = "reading its settings: " + held.failure().why;
        report.settle(dryRun, false);
        return report;
    }
    const ConfigPlan plan = planChanges(held->settings, wanted, oneModule);
    // These include the skipped changes, while onDifference hears only of those planned for
    // writing.
    report.differences = differences(held->settings, wanted);
    report.skipped = plan.skipped;
    if (onDifference)
        for (const ConfigChange& change : plan.writes)
            onDifference(change);
    // Each write starts as NotSent, so the report stays true for those that are never reached. A
    // dry run leaves the list empty and returns just below.
    if (!dryRun)
        for (const ConfigChange& change : plan.writes)
            report.writes.push_back({change, W::NotSent, {}});
    if (report.writes.empty()) {
        report.settle(dryRun, false);
        return report;
    }
    // The station address comes last: the module is known by its random number, and the new
    // address must be free, before anything is written.
    const ConfigChange& last = plan.writes.back();
    if (last.reg->address == RegStationAddress && !checkMove(report, last.wanted)) {
        report.settle(false, false);
        return report;
    }
    writeAll(report);
    return report;
}

bool ConfigApply::checkMove(ModuleReport& report, int target) {
    const StationAnswer self = whoAnswers(report.address);
    // The target is asked only once the module's own number is known. If station 1 gives 1234 and
    // station 4 times out, the move may go on; a reply of any kind from station 4 stops it.
    const StationAnswer there = self.randomId ? whoAnswers(target) : StationAnswer{};
    if (!self.randomId)
        report.reason = "reading its random number: " +
                        (self.trouble.isEmpty() ? QString("time-out") : self.trouble);
    else if (there.randomId)
        report.reason = stationText(target) + " answers already: its random number " +
                        QString::number(*there.randomId);
    else if (!there.silent())
        report.reason = there.trouble;
    // Kept for writeAll(), which looks for the same number at the new address.
    report.randomId = self.randomId;
    if (report.reason.isEmpty())
        return true;
    markRest(report, 0, "the module cannot be moved");
    return false;
}

void ConfigApply::writeAll(ModuleReport& report) {
    // A working copy that follows the module, while report.address keeps the address it was first
    // met at; a difference between the two after the loop means it moved.
    auto address = std::uint8_t(report.address);
    bool interrupted = false;
    for (std::size_t i = 0; i < report.writes.size(); ++i) {
        ConfigWrite& w = report.writes[i];
        // Ctrl+C ends after the request on the line: the module holds all that was confirmed.
        if (m_interrupted()) {
            interrupted = true;
            markRest(report, i, "interrupted");
            break;
        }
        const WriteOutcome outcome =
            writeOne(m_line, address, *w.change.reg, w.change.wanted, m_interrupted);
        w.status = outcome.status;
        w.detail = outcome.detail;
        if (outcome.status != W::Confirmed) {
            interrupted = m_interrupted();
            // Starts at i + 1 because this write has a status of its own. If the second of three
            // is refused, the first stays Confirmed, the second is Refused and only the third is
            // marked unsent.
            markRest(report, i + 1, interrupted ? "interrupted" : "an earlier write failed");
            break;
        }
    }

    const bool moved = address != report.address;
    // Ctrl+C after the last confirmed write leaves `interrupted` false, so the move is still
    // checked. A reason set here makes the module Failed although its writes were all confirmed.
    if (!interrupted && moved && report.writes.back().status == W::Confirmed) {
        // The same module at its new address, and nothing left at the old one.
        const StationAnswer there = whoAnswers(address);
        // checkMove() has filled report.randomId by now, so an empty answer also counts as a
        // mismatch, and the number can be dereferenced for the message.
        if (there.randomId != report.randomId)
            report.reason = !there.trouble.isEmpty() ? there.trouble
                            : there.randomId
                                ? stationText(address) + " answers with random number " +
                                      QString::number(*there.randomId) + ", not " +
                                      QString::number(*report.randomId)
                                : stationText(address) + " does not answer";
        else if (!whoAnswers(report.address).silent())
            report.reason = stationText(report.address) + " still answers";
        else
            report.newAddress = address;
    }
    report.settle(false, interrupted);
}
