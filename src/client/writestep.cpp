/*
 * Takes one register write from request to verdict. WriteSteps decides what to send and what each
 * answer means, while writeOne drives it over a line that waits for every reply. Its state turns
 * on one flag, set when the write is echoed, so request() and take() must alternate, each result
 * belonging to the request just sent. The address and line settings move between the write and its
 * read-back.
 */
#include "client/writestep.h"

#include "client/output.h"
#include "client/session.h"
#include "device/registermap.h"

// The three functions hold a reference to the session, which must outlive the RequestLine.
RequestLine requestLineOf(Session& session) {
    return {[&session](const MasterRequest& request) { return session.run(request); },
            [&session] { return session.transport().line(); },
            [&session](const LineSettings& line) { return session.transport().setLine(line); }};
}

QString statusWord(WriteStatus status) {
    switch (status) {
    case WriteStatus::Confirmed:
        return "confirmed";
    case WriteStatus::NotConfirmed:
        return "not-confirmed";
    case WriteStatus::Refused:
        return "refused";
    case WriteStatus::NotSent:
        break;
    }
    return "not-sent";
}

// For the line speed, raw is an index into btEntries, whose text is the rate; an index past the
// table leaves the rate as it was. Stop bits and parity are cast directly, so the register's
// values must match the enums' numbers.
LineSettings lineAfter(LineSettings line, const RegisterEntry& reg, std::uint16_t raw) {
    if (reg.address == RegLineSpeed && raw < btEntries.size())
        line.baud =
            QString::fromLatin1(btEntries[raw].data(), qsizetype(btEntries[raw].size())).toInt();
    else if (reg.address == RegStopBits)
        line.stopBits = static_cast<LineSettings::StopBits>(raw);
    else if (reg.address == RegParity)
        line.parity = static_cast<LineSettings::Parity>(raw);
    return line;
}

// Keeps a reference to `reg`, so the register entry must outlive the steps.
WriteSteps::WriteSteps(std::uint8_t address, const RegisterEntry& reg, std::uint16_t raw)
    : m_address(address), m_reg(reg), m_raw(raw) {}

MasterRequest WriteSteps::request() const {
    return m_echoed ? MasterRequest::readRegisters(m_address, m_reg.address, 1)
                    : MasterRequest::writeRegister(m_address, m_reg.address, m_raw);
}

WriteOutcome WriteSteps::notReadBack() const {
    return {
        WriteStatus::NotConfirmed, {}, "the module echoed it; interrupted before the read-back"};
}

std::optional<WriteOutcome> WriteSteps::take(const MasterResult& result, const RequestLine& line) {
    if (m_echoed) {
        if (result.outcome != RequestOutcome::Answered || result.values.empty())
            return WriteOutcome{WriteStatus::NotConfirmed, {}, "read back: " + describe(result)};
        const QString readBack = valueText(m_reg, result.values[0]);
        // Raw words are compared, not their texts, so rounding in the display cannot hide a
        // difference.
        if (result.values[0] != m_raw)
            return WriteOutcome{WriteStatus::NotConfirmed, readBack, "read back " + readBack,
                                result.values[0]};
        return WriteOutcome{WriteStatus::Confirmed, readBack, {}, result.values[0]};
    }
    if (result.outcome == RequestOutcome::Exception)
        return WriteOutcome{WriteStatus::Refused, {}, "the module refused it: " + describe(result)};
    if (result.outcome != RequestOutcome::Answered)
        // Sent: whether the module took it is unknown. Not sent: a line that was never silent,
        // or a port that took no bytes.
        return WriteOutcome{result.attempts > 0 ? WriteStatus::NotConfirmed : WriteStatus::NotSent,
                            {},
                            describe(result)};
    m_echoed = true;
    // The module answers at its new address and line from the next request on.
    if (m_reg.address == RegStationAddress && m_address != 0)
        m_address = static_cast<std::uint8_t>(m_raw);
    const LineSettings next = lineAfter(line.line(), m_reg, m_raw);
    // The master's line is touched only if a setting really changed. If it cannot switch, the
    // read-back would go out at the old settings, so the write ends unconfirmed here.
    if (!(next == line.line()))
        if (const auto why = line.setLine(next))
            return WriteOutcome{WriteStatus::NotConfirmed, {}, *why};
    if (!m_reg.readable)
        return WriteOutcome{WriteStatus::Confirmed, {}, "the module echoed the write"};
    return std::nullopt;
}

WriteOutcome writeOne(const RequestLine& line, std::uint8_t& address, const RegisterEntry& reg,
                      std::uint16_t raw, const std::function<bool()>& interrupted) {
    WriteSteps steps(address, reg, raw);
    auto outcome = steps.take(line.run(steps.request()), line);
    // Once the write is echoed, take() gives an outcome on every path, so `outcome` holds a value
    // after this step.
    if (!outcome)
        outcome = interrupted() ? steps.notReadBack() : steps.take(line.run(steps.request()), line);
    // Copied back even when the write ends unconfirmed, so that the caller's next request goes to
    // the new address.
    address = steps.address();
    return *outcome;
}
