/*
 * Plays a Modbus module one request at a time. receive filters a frame by line settings, CRC and
 * address, counts it, runs the hook, and has respond read or write the register map, unless a
 * fault supplies an exception instead. It then adds the CRC, bends the bytes as the faults ask and
 * returns them with their timing. Address and line settings exist twice, as registers and as the
 * values in force; receive copies the registers over once a reply is built, while the setters
 * change both together.
 */
#include "sim/simmodule.h"

#include "modbus/framebytes.h"

#include <random>

namespace {

ByteFrame exceptionReply(std::uint8_t address, std::uint8_t function, std::uint8_t code) {
    return {address, static_cast<std::uint8_t>(function | 0x80), code};
}

// Whether `frame` writes the register `reg`: function 06 to it, or 10 over it.
bool writesRegister(const ByteFrame& frame, std::uint16_t reg) {
    if (frame.size() < 6 || (frame[1] != 0x06 && frame[1] != 0x10))
        return false;
    // 32 bits keep the end from wrapping: 0xFFFF with a count of 1 ends at 0x10000 and still
    // covers 0xFFFF.
    const std::uint32_t first = word(frame, 2);
    const std::uint32_t count = frame[1] == 0x06 ? 1 : word(frame, 4);
    return reg >= first && reg < first + count;
}

bool inRange(std::int16_t value, int low, int high) {
    return value >= low && value <= high;
}

std::uint16_t randomFromSystem() {
    std::random_device device;
    return static_cast<std::uint16_t>(device() & 0xFFFF);
}

} // namespace

double SimModule::Reply::byteDoneMs(std::size_t index) const {
    // At 9600 baud without parity a character is 10 bits, about 1.04 ms. With an answer time of 5,
    // byte 7 is done at 5 + 8 * 1.04 = 13.3 ms, or 33.3 ms if a 20 ms pause falls at or before it.
    double done = answerMs + static_cast<double>(index + 1) * line.charMs();
    if (index >= splitAt)
        done += splitPauseMs;
    return done;
}

SimModule::SimModule() : SimModule(randomFromSystem()) {}

SimModule::SimModule(std::uint16_t randomId) {
    // Registers 0x0000 to 0x0004 are read by the search's probe; those without a name read 0.
    for (std::uint16_t address : {0x0000, 0x0002, 0x0004})
        m_regs[address] = 0;
    // Address and line registers must start equal to the defaults of `m_address` and `m_line`: the
    // first reply copies them over, and a difference would move the module to other settings.
    m_regs[RegStationAddress] = 1;
    m_regs[RegLineSpeed] = 5;
    m_regs[RegBoardTemp] = 301;
    m_regs[RegStopBits] = 0;
    m_regs[RegParity] = 0;
    m_regs[RegRandomId] = randomId;
    m_regs[RegTempCh1] = 253;
    m_regs[RegTempCh2] = 248;
    m_regs[RegSettingMode] = 0;
    m_regs[RegOffsetCh1] = 0;
    m_regs[RegOffsetCh2] = 0;
    m_regs[RegSensorTypeCh1] = 0;
    m_regs[RegSensorTypeCh2] = 0;
}

std::optional<bool> SimModule::acceptsWrite(std::uint16_t address, std::uint16_t value) {
    // Read as signed, so an offset of 0xFF80 is -128 and passes, while 0xFFFF as an address is -1
    // and fails.
    const auto v = static_cast<std::int16_t>(value);
    switch (address) {
    case RegStationAddress:
        return inRange(v, 1, 247);
    case RegLineSpeed:
        return inRange(v, 0, 11) && v != 8;
    case RegStopBits:
    case RegParity:
        return inRange(v, 0, 2);
    case RegSettingMode:
        // No accepted value leads back to 0, so once written the mode stays on.
        return v == 1;
    case RegOffsetCh1:
    case RegOffsetCh2:
        return inRange(v, -128, 127);
    case RegSensorTypeCh1:
    case RegSensorTypeCh2:
        return inRange(v, 0, 7);
    default:
        // Told apart from false by respond: nullopt becomes IllegalAddress, false IllegalValue.
        return std::nullopt;
    }
}

std::optional<std::uint16_t> SimModule::readRegister(std::uint16_t address) const {
    const auto it = m_regs.find(address);
    if (it == m_regs.end() || m_faults.missing == int(address))
        return std::nullopt;
    return it->second;
}

bool SimModule::setStationAddress(int address) {
    if (address < 1 || address > 247)
        return false;
    // Both copies change here; the register alone would take effect only after the next reply.
    m_regs[RegStationAddress] = static_cast<std::uint16_t>(address);
    m_address = address;
    return true;
}

bool SimModule::setLine(const Line& line) {
    // All three are checked before any is stored. A negative setting survives the cast as a
    // negative value and is refused.
    if (!acceptsWrite(RegLineSpeed, static_cast<std::uint16_t>(line.speedIndex)).value_or(false) ||
        !acceptsWrite(RegStopBits, static_cast<std::uint16_t>(line.stopBits)).value_or(false) ||
        !acceptsWrite(RegParity, static_cast<std::uint16_t>(line.parity)).value_or(false))
        return false;
    m_regs[RegLineSpeed] = static_cast<std::uint16_t>(line.speedIndex);
    m_regs[RegStopBits] = static_cast<std::uint16_t>(line.stopBits);
    m_regs[RegParity] = static_cast<std::uint16_t>(line.parity);
    m_line = line;
    return true;
}

bool SimModule::hears(const Master& master) const {
    // A character at another rate or parity reaches the module as garbage.
    return master.baud == m_line.baud() && (!master.parity || *master.parity == m_line.parity);
}

std::optional<std::size_t> SimModule::requestLength(const ByteFrame& buffer) {
    if (buffer.size() < 2)
        return std::nullopt;
    switch (buffer[1]) {
    case 0x03:
    case 0x06:
        return 8;
    case 0x10:
        if (buffer.size() < 7)
            return std::nullopt;
        // Seven bytes up to the byte count, the data, two of CRC: two registers make 9 + 4 = 13.
        return 9 + static_cast<std::size_t>(buffer[6]);
    default:
        return std::nullopt;
    }
}

void SimModule::applyWrite(std::uint16_t address, std::uint16_t value) {
    m_regs[address] = value;
}

ByteFrame SimModule::respond(const ByteFrame& frame) {
    const std::uint8_t address = frame[0];
    const std::uint8_t function = frame[1];
    const std::size_t size = frame.size();
    auto refuse = [&](std::uint8_t code) { return exceptionReply(address, function, code); };

    switch (function) {
    case 0x03: {
        if (size != 8)
            return refuse(IllegalValue);
        const std::uint16_t first = word(frame, 2);
        const std::uint16_t count = word(frame, 4);
        if (count < 1 || count > 125)
            return refuse(IllegalValue);
        ByteFrame reply{address, function, static_cast<std::uint8_t>(2 * count)};
        // The 32-bit counter lets a read of two registers from 0xFFFF reach 0x10000 and be
        // refused, instead of wrapping round to register 0.
        for (std::uint32_t reg = first; reg < std::uint32_t(first) + count; ++reg) {
            const auto value =
                reg > 0xFFFF ? std::nullopt : readRegister(static_cast<std::uint16_t>(reg));
            if (!value)
                return refuse(IllegalAddress);
            putWord(reply, *value);
        }
        return reply;
    }
    case 0x06: {
        if (size != 8)
            return refuse(IllegalValue);
        const std::uint16_t reg = word(frame, 2);
        const std::uint16_t value = word(frame, 4);
        const auto accepted = acceptsWrite(reg, value);
        if (!accepted)
            return refuse(IllegalAddress);
        if (!*accepted)
            return refuse(IllegalValue);
        applyWrite(reg, value);
        // The reply echoes the request without its CRC, which receive appends anew.
        return ByteFrame(frame.begin(), frame.begin() + 6);
    }
    case 0x10: {
        if (size < 9)
            return refuse(IllegalValue);
        const std::uint16_t first = word(frame, 2);
        const std::uint16_t count = word(frame, 4);
        const std::size_t byteCount = frame[6];
        if (count < 1 || count > 123 || byteCount != 2u * count || size != 9 + byteCount)
            return refuse(IllegalValue);
        // Every register and value is checked before any is written: all or nothing.
        bool badValue = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t reg = first + i;
            const auto accepted = reg > 0xFFFF ? std::nullopt
                                               : acceptsWrite(static_cast<std::uint16_t>(reg),
                                                              word(frame, 7 + 2 * i));
            if (!accepted)
                return refuse(IllegalAddress);
            // Only noted here, so that an unknown register further on still gives IllegalAddress,
            // which goes before IllegalValue.
            badValue = badValue || !*accepted;
        }
        if (badValue)
            return refuse(IllegalValue);
        for (std::uint32_t i = 0; i < count; ++i)
            applyWrite(static_cast<std::uint16_t>(first + i), word(frame, 7 + 2 * i));
        ByteFrame reply{address, function};
        putWord(reply, first);
        putWord(reply, count);
        return reply;
    }
    default:
        return refuse(IllegalFunction);
    }
}

std::optional<SimModule::Reply> SimModule::receive(const ByteFrame& frame, const Master& master) {
    if (vanished() || !hears(master))
        return std::nullopt;
    // Address, function and two CRC bytes at the least.
    if (frame.size() < 4 || frame.size() > 256 ||
        !CheckCRC(frame, static_cast<std::int16_t>(frame.size())))
        return std::nullopt;
    if (frame[0] != 0 && frame[0] != m_address)
        return std::nullopt;
    // Counted before the hook and the silent fault, so unanswered requests count towards vanish
    // too. With vanish:2 two requests are handled and the third finds the port gone; with vanish:0
    // none is heard.
    ++m_heard;
    if (m_onRequest)
        m_onRequest(*this);
    if (m_faults.silent)
        return std::nullopt;

    Reply reply;
    // Copied before `m_line` is renewed at the end, so the reply to a change of speed still leaves
    // at the old one.
    reply.line = m_line;
    reply.answerMs = m_faults.slowMs.value_or(m_answerMs);
    const auto& refused = m_faults.refusedWrite;
    if (m_faults.exception)
        reply.bytes = exceptionReply(frame[0], frame[1], *m_faults.exception);
    else if (refused && writesRegister(frame, refused->reg))
        reply.bytes = exceptionReply(frame[0], frame[1], refused->code);
    else
        reply.bytes = respond(frame);
    appendCrc(reply.bytes);
    // The CRC is sent low byte first, so that byte is the last but one. This has to come before
    // garbage moves the end.
    if (m_faults.badCrc)
        reply.bytes[reply.bytes.size() - 2] ^= 0xFF;
    if (m_faults.garbage)
        reply.bytes.insert(reply.bytes.end(), static_cast<std::size_t>(*m_faults.garbage),
                           SimFaults::kGarbageByte);
    // Flood and then stray replace whatever was built so far, so with both on a single stray byte
    // remains.
    if (m_faults.flood) {
        reply.bytes.resize(static_cast<std::size_t>(*m_faults.flood));
        for (std::size_t i = 0; i < reply.bytes.size(); ++i)
            reply.bytes[i] = static_cast<std::uint8_t>(i & 0xFF);
    }
    if (m_faults.stray)
        reply.bytes = {SimFaults::kStrayByte};
    // An index of `size` is never reached, which means no pause. The split is taken from the final
    // bytes: 7 of them pause before index 3.
    reply.splitAt = reply.bytes.size();
    if (m_faults.splitMs) {
        reply.splitAt = reply.bytes.size() / 2;
        reply.splitPauseMs = *m_faults.splitMs;
    }

    // The written address and line settings apply once this reply has gone out.
    m_address = m_regs[RegStationAddress];
    m_line = {m_regs[RegLineSpeed], m_regs[RegStopBits], m_regs[RegParity]};
    return reply;
}
