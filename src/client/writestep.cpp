#include "client/writestep.h"

#include "client/output.h"
#include "client/session.h"
#include "device/registermap.h"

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

WriteOutcome writeOne(const RequestLine& line, std::uint8_t& address, const RegisterEntry& reg,
                      std::uint16_t raw, const std::function<bool()>& interrupted) {
    const auto sent = line.run(MasterRequest::writeRegister(address, reg.address, raw));
    if (sent.outcome == RequestOutcome::Exception)
        return {WriteStatus::Refused, {}, "the module refused it: " + describe(sent)};
    if (sent.outcome != RequestOutcome::Answered)
        // Sent: whether the module took it is unknown. Not sent: a line that was never silent,
        // or a port that took no bytes.
        return {sent.attempts > 0 ? WriteStatus::NotConfirmed : WriteStatus::NotSent,
                {},
                describe(sent)};
    // The module answers at its new address and line from the next request on.
    if (reg.address == RegStationAddress && address != 0)
        address = static_cast<std::uint8_t>(raw);
    const LineSettings next = lineAfter(line.line(), reg, raw);
    if (!(next == line.line()))
        if (const auto why = line.setLine(next))
            return {WriteStatus::NotConfirmed, {}, *why};
    if (!reg.readable)
        return {WriteStatus::Confirmed, {}, "the module echoed the write"};
    if (interrupted())
        return {WriteStatus::NotConfirmed,
                {},
                "the module echoed it; interrupted before the read-back"};
    const auto back = line.run(MasterRequest::readRegisters(address, reg.address, 1));
    if (back.outcome != RequestOutcome::Answered)
        return {WriteStatus::NotConfirmed, {}, "read back: " + describe(back)};
    const QString readBack = valueText(reg, back.values[0]);
    if (back.values[0] != raw)
        return {WriteStatus::NotConfirmed, readBack, "read back " + readBack};
    return {WriteStatus::Confirmed, readBack, {}};
}
