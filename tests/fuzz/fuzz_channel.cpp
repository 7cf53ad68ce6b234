// The channel's intake in virtual time: bursts of any size at any moment, GetData at any
// moment, opens (also refused and at rates outside the table), closes, writes, and a port
// that vanishes and comes back. The channel hands out exactly the bytes it read, in order,
// up to its buffer's size; its byte count stays within the buffer; OnComm comes once per
// frame, more than 100 ms and at most 180 ms after the frame's last byte came in (or after
// the read that took it, for bytes read late); and a vanished port is closed and reported
// once, at the first read or write that meets it.
#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "serial/ccomm.h"
#include "serial/seriallibrary.h"
#include "support/virtualclock.h"

#include <deque>
#include <functional>
#include <memory>

namespace {

// A line on which the script puts bytes at chosen virtual times. Reads hand out the bytes
// that are due, on the open port only; a vanished port refuses everything.
class ScriptedLine final : public SerialLibrary {
public:
    explicit ScriptedLine(const VirtualClock& clock) : m_clock(clock) {}

    void put(std::int64_t atMs, std::uint8_t value) {
        // Bytes arrive in time order: a later burst never overtakes an earlier one.
        if (!m_incoming.empty() && m_incoming.back().atMs > atMs)
            atMs = m_incoming.back().atMs;
        m_incoming.push_back({atMs, value});
    }
    bool gone = false;
    bool refuseOpen = false;
    int openPort = 0;
    std::vector<std::uint8_t> handedOut; // every byte a read gave, in order
    std::int64_t newestReadAtMs = 0;     // when the newest byte handed out came in
    std::function<void()> onRead;        // after a read that gave bytes

    SerialResult sio_open(int port) override {
        if (gone)
            return SerialResult::BadPort;
        if (refuseOpen)
            return SerialResult::Refused;
        openPort = port;
        return SerialResult::Ok;
    }
    SerialResult sio_close(int port) override {
        if (port == openPort)
            openPort = 0;
        return SerialResult::Ok;
    }
    SerialResult sio_ioctl(int port, int, int) override { return check(port); }
    SerialResult sio_flowctrl(int port, int) override { return check(port); }
    SerialResult sio_DTR(int port, int) override { return check(port); }
    SerialResult sio_RTS(int port, int) override { return check(port); }
    long sio_getbaud(int port) override { return check(port) == SerialResult::Ok ? 9600 : 0; }
    SerialResult sio_SetWriteTimeouts(int, std::uint32_t ms) override {
        m_timeout = ms;
        return SerialResult::Ok;
    }
    SerialResult sio_GetWriteTimeouts(int, std::uint32_t& ms) override {
        ms = m_timeout;
        return SerialResult::Ok;
    }
    int sio_read(int port, char* buffer, int length) override {
        if (check(port) != SerialResult::Ok)
            return countOf(check(port));
        int n = 0;
        while (n < length && !m_incoming.empty() && m_incoming.front().atMs <= m_clock.now()) {
            buffer[n++] = static_cast<char>(m_incoming.front().value);
            handedOut.push_back(m_incoming.front().value);
            newestReadAtMs = m_incoming.front().atMs;
            m_incoming.pop_front();
        }
        if (n > 0 && onRead)
            onRead();
        return n;
    }
    int sio_write(int port, const char*, int length) override {
        return check(port) == SerialResult::Ok ? length : countOf(check(port));
    }

    std::uint32_t lastReadAgeMs(int) const override {
        return static_cast<std::uint32_t>(m_clock.now() - newestReadAtMs);
    }

private:
    struct Incoming {
        std::int64_t atMs;
        std::uint8_t value;
    };
    // A port that was open and vanished is gone; any other but the open one is no port.
    SerialResult check(int port) const {
        if (port == 0 || port != openPort)
            return SerialResult::BadPort;
        return gone ? SerialResult::Gone : SerialResult::Ok;
    }

    const VirtualClock& m_clock;
    std::deque<Incoming> m_incoming;
    std::uint32_t m_timeout = 0;
};

constexpr std::array<std::int32_t, 6> rates{9600, 115200, 300, 43000, 56000, 921600};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    VirtualClock clock(in.u32()); // any tick base: the 32-bit counter may wrap on the way
    ScriptedLine line(clock);
    const std::unique_ptr<Timer> pollTimer = clock.createTimer();
    cComm comm(line, clock, clock);
    comm.InitObject(pollTimer.get());

    // What the channel must hold: the bytes read since the last GetData.
    std::size_t takenUpTo = 0;      // handedOut index of the first byte not yet taken
    std::uint8_t firstByte = 0;     // receive buffer byte 0 as the channel must have it
    std::int64_t lastReadMs = -1;   // the poll step that last read bytes
    std::int64_t lastArrivalMs = 0; // when the newest byte read came in
    bool owed = false;              // bytes came and their OnComm is still owed
    int portsGone = 0;              // OnPortGone events

    QObject::connect(&comm, &cComm::OnComm, [&] {
        FUZZ_CHECK(owed);
        FUZZ_CHECK(clock.now() - lastArrivalMs > cComm::FrameGapMs);
        // Bytes read within a poll period of their arrival are timed from the arrival; bytes
        // read later (they came while the port was closed, or waited behind a full chunk)
        // from the read.
        const std::int64_t from = std::max(lastArrivalMs, lastReadMs - cComm::PollIntervalMs);
        FUZZ_CHECK(clock.now() - from <= 180);
        owed = false;
    });
    QObject::connect(&comm, &cComm::OnPortGone, [&](std::int32_t port) {
        FUZZ_CHECK(line.gone && !comm.PortOpen() && port == comm.ComPort());
        ++portsGone;
    });
    // Every read that gives bytes, whether at a poll tick or at the channel's own deadline.
    std::size_t seen = 0;
    line.onRead = [&] {
        if (line.handedOut.size() > seen) {
            if (seen == takenUpTo)
                firstByte = line.handedOut[seen];
            seen = line.handedOut.size();
            lastReadMs = clock.now();
            lastArrivalMs = line.newestReadAtMs;
            owed = true;
        }
    };
    // A vanished port is closed at the first poll tick that meets it. Since when it is gone;
    // NotGone while it is there (virtual time starts at 0).
    constexpr std::int64_t NotGone = -1;
    std::int64_t goneSinceMs = NotGone;
    auto advance = [&](std::int64_t ms) {
        clock.advance(ms);
        if (goneSinceMs != NotGone && pollTimer->isActive() &&
            clock.now() - goneSinceMs > cComm::PollIntervalMs)
            FUZZ_CHECK(!comm.PortOpen());
    };

    int steps = 0;
    while (!in.empty() && ++steps <= 200) {
        const std::uint8_t op = in.byte();
        switch (op % 8) {
        case 0: { // a burst
            const std::int64_t at = clock.now() + in.intIn(0, 300);
            const int count = op & 0x80 ? in.intIn(1, 30000) : in.intIn(1, 64);
            const std::uint8_t seed = in.byte();
            for (int i = 0; i < count; ++i)
                line.put(at + (op & 0x40 ? i / 8 : 0), static_cast<std::uint8_t>(seed + i));
            break;
        }
        case 1:
            advance(in.intIn(0, 400));
            break;
        case 2: { // GetData
            const std::int32_t held = comm.DataLen();
            const auto bytes = comm.GetData();
            FUZZ_CHECK(comm.DataLen() == 0);
            FUZZ_CHECK(bytes.size() == static_cast<std::size_t>(std::max(held, 1)));
            const std::size_t expected =
                std::min<std::size_t>(seen - takenUpTo, cComm::ReceiveBufferSize);
            FUZZ_CHECK(static_cast<std::size_t>(held) == expected);
            if (held > 0)
                FUZZ_CHECK(
                    std::equal(bytes.begin(), bytes.end(),
                               line.handedOut.begin() + static_cast<std::ptrdiff_t>(takenUpTo)));
            else
                FUZZ_CHECK(bytes[0] == firstByte);
            takenUpTo = seen;
            break;
        }
        case 3: { // OpenComm
            const bool wasOpen = comm.PortOpen();
            const std::int32_t rate = rates[in.byte() % rates.size()];
            line.refuseOpen = in.byte() < 0x20;
            const auto result = comm.OpenComm(in.intIn(1, 3), rate, in.intIn(0, 2), in.intIn(0, 3));
            if (wasOpen)
                FUZZ_CHECK(result == OpenResult::AlreadyOpen);
            else if (rate == 43000 || rate == 56000)
                FUZZ_CHECK(result == OpenResult::RateNotSupported && !comm.PortOpen());
            else if (line.gone || line.refuseOpen)
                FUZZ_CHECK(result == OpenResult::Refused && !comm.PortOpen() &&
                           !pollTimer->isActive());
            else
                FUZZ_CHECK(result == OpenResult::Open && comm.PortOpen() && pollTimer->isActive());
            break;
        }
        case 4:
            comm.CloseComm();
            FUZZ_CHECK(!comm.PortOpen());
            break;
        case 5: { // SendData: a write that meets a vanished port closes it
            const bool wasOpen = comm.PortOpen();
            const int goneBefore = portsGone;
            const auto frame = in.bytes(static_cast<std::size_t>(in.intIn(0, 16)));
            const bool taken = comm.SendData(frame);
            if (wasOpen)
                FUZZ_CHECK(taken == (!line.gone || frame.empty()));
            FUZZ_CHECK(portsGone == goneBefore + (wasOpen && !taken ? 1 : 0));
            if (!taken)
                FUZZ_CHECK(!comm.PortOpen());
            break;
        }
        case 6: // the adapter vanishes, or comes back
            line.gone = !line.gone;
            goneSinceMs = line.gone ? clock.now() : NotGone;
            break;
        default:
            advance(cComm::PollIntervalMs);
            break;
        }
        FUZZ_CHECK(comm.DataLen() >= 0 && comm.DataLen() <= cComm::ReceiveBufferSize);
    }
    // A frame still owed is delivered once its silence has passed, while the timer runs.
    if (owed && pollTimer->isActive()) {
        line.gone = true; // no more bytes; what came is still a frame
        if (goneSinceMs == NotGone)
            goneSinceMs = clock.now();
        advance(cComm::FrameGapMs + 2 * cComm::PollIntervalMs);
        FUZZ_CHECK(!owed);
    }
    return 0;
}
