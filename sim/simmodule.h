#pragma once

#include "modbus/framecodec.h"
#include "sim/simfaults.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

// The MK64-D as its master meets it on the line: holding registers, functions 03, 06 and 16,
// exception replies, address and line-settings matching, answer time and faults. Pure: the
// transport hands it whole request frames and paces the reply bytes it returns.
class SimModule {
public:
    // The module's register table. Written from the module's documentation on its own, not
    // taken from the console's register map, on purpose: a wrong address in the console's map
    // then shows as a wrong or refused reply in the tests instead of agreeing with itself.
    static constexpr std::uint16_t RegStationAddress = 0x0001;
    static constexpr std::uint16_t RegLineSpeed = 0x0003;
    static constexpr std::uint16_t RegBoardTemp = 0x0005;
    static constexpr std::uint16_t RegStopBits = 0x0008;
    static constexpr std::uint16_t RegParity = 0x0009;
    static constexpr std::uint16_t RegRandomId = 0x0021;
    static constexpr std::uint16_t RegTempCh1 = 0x0028;
    static constexpr std::uint16_t RegTempCh2 = 0x0029;
    static constexpr std::uint16_t RegSettingMode = 0x010A;
    static constexpr std::uint16_t RegOffsetCh1 = 0x01F4;
    static constexpr std::uint16_t RegOffsetCh2 = 0x01F5;
    static constexpr std::uint16_t RegSensorTypeCh1 = 0x0258;
    static constexpr std::uint16_t RegSensorTypeCh2 = 0x0259;

    // Exception codes of the replies it gives.
    static constexpr std::uint8_t IllegalFunction = 0x01, IllegalAddress = 0x02,
                                  IllegalValue = 0x03;

    // Rates by the index the line speed register holds; index 8 (43000) is refused.
    static constexpr std::array<long, 12> LineSpeeds = {300,   600,   1200,  2400,  4800,  9600,
                                                        19200, 38400, 43000, 56000, 57600, 115200};

    // Line settings as the module keeps them: speed index, stop bits 0 "1.0" / 1 "1.5" /
    // 2 "2.0", parity 0 none / 1 odd / 2 even.
    struct Line {
        int speedIndex = 5;
        int stopBits = 0;
        int parity = 0;
        long baud() const { return LineSpeeds[static_cast<std::size_t>(speedIndex)]; }
        // Start bit, 8 data bits, parity bit, stop bits.
        double bitsPerChar() const { return 9.0 + (parity ? 1 : 0) + 1.0 + stopBits * 0.5; }
        double charMs() const { return bitsPerChar() * 1000.0 / static_cast<double>(baud()); }
    };

    // The master's receiver as far as the module can tell: its rate, and its parity
    // (0 none, 1 odd, 2 even) where the line shows it.
    struct Master {
        long baud = 9600;
        std::optional<int> parity;
    };

    // What goes back on the line: the bytes, the silence before the first one, an optional
    // pause before byte `splitAt`, and the settings the bytes leave at.
    struct Reply {
        ByteFrame bytes;
        int answerMs = 0;
        std::size_t splitAt = 0;
        int splitPauseMs = 0;
        Line line;
        // Moment byte `index` has fully arrived, in ms after the request's last byte.
        double byteDoneMs(std::size_t index) const;
    };

    SimModule(); // random number from the system's random source
    explicit SimModule(std::uint16_t randomId);

    // One request frame, heard by a master at `master`'s settings. No reply for a master at
    // another rate or parity, a bad CRC, another station address (0 is answered too), while
    // silent, or once the port has vanished. A new station address or line setting applies
    // from the next request: the reply leaves at the settings the request came in at.
    std::optional<Reply> receive(const ByteFrame& frame, const Master& master);

    // Length of the request frame at the head of `buffer` when its function tells it
    // (03, 06, 16); nullopt while too few bytes are in or for another function.
    static std::optional<std::size_t> requestLength(const ByteFrame& buffer);

    bool hears(const Master& master) const;
    // Register as a read of it gives; nullopt outside the map.
    std::optional<std::uint16_t> readRegister(std::uint16_t address) const;

    int stationAddress() const { return m_address; }
    Line line() const { return m_line; }
    int answerMs() const { return m_answerMs; }
    bool settingMode() const { return m_regs.at(RegSettingMode) == 1; }
    // Requests heard: good CRC, this module's address or 0.
    int requestsHeard() const { return m_heard; }
    // The port is gone: `vanish:N` and N requests heard.
    bool vanished() const { return m_faults.vanishAfter && m_heard >= *m_faults.vanishAfter; }

    // Setters take effect at once. They accept what the registers accept; false otherwise.
    bool setStationAddress(int address);
    bool setLine(const Line& line);
    void setAnswerMs(int ms) { m_answerMs = ms < 0 ? 0 : ms; }
    void setTempCh1(std::int16_t tenths) {
        m_regs[RegTempCh1] = static_cast<std::uint16_t>(tenths);
    }
    void setTempCh2(std::int16_t tenths) {
        m_regs[RegTempCh2] = static_cast<std::uint16_t>(tenths);
    }
    void setBoardTemp(std::int16_t tenths) {
        m_regs[RegBoardTemp] = static_cast<std::uint16_t>(tenths);
    }
    void setRandomId(std::uint16_t id) { m_regs[RegRandomId] = id; }

    // Called with each request heard, before it is answered: a source of moving values
    // (SimDrift) sets the registers the reply reads there.
    void setOnRequest(std::function<void(SimModule&)> hook) { m_onRequest = std::move(hook); }

    SimFaults& faults() { return m_faults; }
    const SimFaults& faults() const { return m_faults; }

    // Whether `value` may be written to the register at `address`; nullopt when the
    // register is not in the map or cannot be written.
    static std::optional<bool> acceptsWrite(std::uint16_t address, std::uint16_t value);

private:
    ByteFrame respond(const ByteFrame& frame);
    void applyWrite(std::uint16_t address, std::uint16_t value);

    std::map<std::uint16_t, std::uint16_t> m_regs;
    int m_address = 1;
    Line m_line;
    int m_answerMs = 5;
    int m_heard = 0;
    SimFaults m_faults;
    std::function<void(SimModule&)> m_onRequest;
};
