#include "client/configapply.h"

#include "client/output.h"
#include "device/registermap.h"
#include "master/registernames.h"

namespace {

using W = ConfigWrite::Status;

QString stationText(int address) {
    return "station " + QString::number(address);
}

// Where the master looks for the module, for a read-back that failed there.
QString whereText(int address, const LineSettings& line) {
    return stationText(address) + " at " + QString::number(line.baud) + " bit/s";
}

void markRest(ModuleReport& report, std::size_t from, const QString& why) {
    for (std::size_t i = from; i < report.writes.size(); ++i) {
        report.writes[i].status = W::NotSent;
        report.writes[i].detail = why;
    }
}

} // namespace

LineSettings lineAfterWrite(LineSettings line, const RegisterEntry& reg, std::uint16_t raw) {
    if (reg.address == RegLineSpeed && raw < btEntries.size())
        line.baud =
            QString::fromLatin1(btEntries[raw].data(), qsizetype(btEntries[raw].size())).toInt();
    else if (reg.address == RegStopBits)
        line.stopBits = static_cast<LineSettings::StopBits>(raw);
    else if (reg.address == RegParity)
        line.parity = static_cast<LineSettings::Parity>(raw);
    return line;
}

ConfigApply::ConfigApply(ConfigLine line, LineSettings start)
    : m_line(std::move(line)), m_start(start), m_current(start) {}

MasterResult ConfigApply::run(const MasterRequest& request) {
    return m_line.run(request);
}

std::variant<HeldSettings, QString> ConfigApply::read(int address, bool withRandomId) {
    // Every module of the line is first met at the settings the command began with.
    if (!(m_current == m_start)) {
        if (const auto why = m_line.setLine(m_start))
            return *why;
        m_current = m_start;
    }
    std::vector<const RegisterName*> names = settingRegisters();
    if (withRandomId)
        names.push_back(&registerNamed("random-id"));
    HeldSettings held;
    for (const ReadSpan& span : readSpans(names)) {
        const auto result = run(MasterRequest::readRegisters(std::uint8_t(address), span.first,
                                                             std::uint16_t(span.registers.size())));
        if (result.status != MasterStatus::Ok)
            return describe(result);
        for (std::size_t i = 0; i < span.registers.size(); ++i) {
            if (span.registers[i]->address == RegRandomId)
                held.randomId = result.values[i];
            else
                held.settings[rowOf(*span.registers[i])] = result.values[i];
        }
    }
    return held;
}

ConfigApply::StationAnswer ConfigApply::whoAnswers(int address) {
    const auto result = run(MasterRequest::readRegisters(std::uint8_t(address), RegRandomId, 1));
    switch (result.status) {
    case MasterStatus::Ok:
        return {result.values[0], {}};
    case MasterStatus::TimeOut:
        return {};
    case MasterStatus::Exception:
        return {std::nullopt, stationText(address) +
                                  " answers already: it refused to give its random number (" +
                                  describe(result) + ")"};
    case MasterStatus::BadFrame:
        return {std::nullopt,
                "something answers at " + stationText(address) + " already: " + describe(result)};
    case MasterStatus::PortGone:
        break;
    }
    return {std::nullopt, "asking " + stationText(address) + ": " + describe(result)};
}

ModuleReport ConfigApply::apply(int address, const SettingWords& wanted, bool oneModule,
                                bool dryRun,
                                const std::function<void(const ConfigChange&)>& onDifference) {
    ModuleReport report;
    report.address = address;
    if (m_line.interrupted()) {
        report.reason = "not read";
        report.settle(dryRun, true);
        return report;
    }
    const auto read = this->read(address, false);
    if (const auto* why = std::get_if<QString>(&read)) {
        report.reason = "reading its settings: " + *why;
        report.settle(dryRun, false);
        return report;
    }
    const SettingWords& held = std::get<HeldSettings>(read).settings;
    const ConfigPlan plan = planChanges(held, wanted, oneModule);
    report.differences = differences(held, wanted);
    report.skipped = plan.skipped;
    if (onDifference)
        for (const ConfigChange& change : plan.writes)
            onDifference(change);
    if (dryRun) {
        report.settle(true, false);
        return report;
    }
    for (const ConfigChange& change : plan.writes)
        report.writes.push_back({change, W::NotSent, {}});
    if (report.writes.empty()) {
        report.settle(false, false);
        return report;
    }

    // A new station address: the module is known by its random number, and the address must
    // be free, before anything is written.
    std::optional<std::uint16_t> randomId;
    const ConfigChange& last = plan.writes.back();
    if (last.reg->address == RegStationAddress) {
        const StationAnswer self = whoAnswers(address);
        const int target = last.wanted;
        const StationAnswer there = self.randomId ? whoAnswers(target) : StationAnswer{};
        if (!self.randomId)
            report.reason = "reading its random number: " +
                            (self.trouble.isEmpty() ? QString("time-out") : self.trouble);
        else if (there.randomId)
            report.reason = stationText(target) + " answers already: its random number " +
                            QString::number(*there.randomId);
        else if (!there.silent())
            report.reason = there.trouble;
        if (!report.reason.isEmpty()) {
            markRest(report, 0, "the module cannot be moved");
            report.settle(false, false);
            return report;
        }
        randomId = self.randomId;
        report.randomId = randomId;
    }
    int at = address;
    writeAll(report, at, randomId);
    return report;
}

void ConfigApply::writeAll(ModuleReport& report, int& address,
                           std::optional<std::uint16_t> randomId) {
    const int oldAddress = address;
    bool interrupted = false;
    for (std::size_t i = 0; i < report.writes.size(); ++i) {
        ConfigWrite& w = report.writes[i];
        const RegisterEntry& reg = *w.change.reg;
        // Ctrl+C ends after the request on the line: the module holds all that was confirmed.
        if (m_line.interrupted()) {
            interrupted = true;
            markRest(report, i, "interrupted");
            break;
        }
        const auto sent =
            run(MasterRequest::writeRegister(std::uint8_t(address), reg.address, w.change.wanted));
        if (sent.status != MasterStatus::Ok) {
            // An exception leaves the old value; any other failure after sending leaves it
            // unknown.
            w.status = sent.status == MasterStatus::Exception ? W::Refused
                       : sent.attempts > 0                    ? W::NotConfirmed
                                                              : W::NotSent;
            w.detail = describe(sent);
            markRest(report, i + 1, "an earlier write failed");
            break;
        }
        // The module answers at its new address and line from the next request on.
        if (reg.address == RegStationAddress)
            address = w.change.wanted;
        const LineSettings next = lineAfterWrite(m_current, reg, w.change.wanted);
        if (!(next == m_current)) {
            if (const auto why = m_line.setLine(next)) {
                w.status = W::NotConfirmed;
                w.detail = *why;
                markRest(report, i + 1, "an earlier write failed");
                break;
            }
            m_current = next;
        }
        if (m_line.interrupted()) {
            interrupted = true;
            w.status = W::NotConfirmed;
            w.detail = "the module echoed it; interrupted before the read-back";
            markRest(report, i + 1, "interrupted");
            break;
        }
        const auto back = run(MasterRequest::readRegisters(std::uint8_t(address), reg.address, 1));
        if (back.status != MasterStatus::Ok || back.values[0] != w.change.wanted) {
            w.status = W::NotConfirmed;
            w.detail = back.status != MasterStatus::Ok
                           ? "read back at " + whereText(address, m_current) + ": " + describe(back)
                           : "read back " + valueText(reg, back.values[0]);
            markRest(report, i + 1, "an earlier write failed");
            break;
        }
        w.status = W::Confirmed;
    }

    if (!interrupted && address != oldAddress && report.writes.back().status == W::Confirmed) {
        // The same module at its new address, and nothing left at the old one.
        const StationAnswer there = whoAnswers(address);
        if (there.randomId != randomId)
            report.reason = !there.trouble.isEmpty() ? there.trouble
                            : there.randomId
                                ? stationText(address) + " answers with random number " +
                                      QString::number(*there.randomId) + ", not " +
                                      QString::number(*randomId)
                                : stationText(address) + " does not answer";
        else if (!whoAnswers(oldAddress).silent())
            report.reason = stationText(oldAddress) + " still answers";
        else
            report.newAddress = address;
    }
    report.settle(false, interrupted);
}
