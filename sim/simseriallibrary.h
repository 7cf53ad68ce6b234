#pragma once

#include "platform/clock.h"
#include "serial/seriallibrary.h"
#include "sim/simmodule.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

// An in-process serial library whose ports are simulated, in the time of the given Clock
// (a VirtualClock in tests). Each port number is one of:
//   attachModule(n)  a simulated module on the line; the returned SimModule (also module(n))
//                    lets a test set values, line settings, answer time and faults;
//   attachEmpty(n)   a port that opens but has nothing on its line;
//   anything else    absent: sio_open refuses it.
// Each sio_write is one request frame. It goes on the line at the port's settings from
// sio_ioctl, after any earlier write still on the line. A module at the same rate and parity
// hears it at its last byte; the reply starts the module's answer time later and each reply
// byte becomes readable when its last bit has arrived (the first whole ms at or after it).
// Reply bytes that arrive while the port is closed or set to another rate or parity are lost.
// A module with the vanish fault takes its port away once its last reply has been read: from
// then on its routines give SerialResult::Gone. An absent port gives BadPort, a port held
// already Refused, an unknown speed code or mode word BadParameter.
// line() records every frame on the line (both ways) with its virtual times, for tests.
//
//   VirtualClock clock;
//   SimSerialLibrary lib(clock);
//   SimModule& module = lib.attachModule(3);   // COM3
//   module.faults().splitMs = 40;
//   lib.attachEmpty(4);                         // COM4 opens, nothing answers
class SimSerialLibrary final : public SerialLibrary {
public:
    using Routine = SerialRoutine;

    // A frame on the line. Times are ms of the clock since the library was made.
    struct LineFrame {
        int port = 0;
        bool fromMaster = true;
        ByteFrame bytes;
        std::int64_t calledAtMs = 0; // the sio_write call (master frames)
        double startMs = 0;          // first bit on the line
        double endMs = 0;            // last bit on the line
        long baud = 0;
        int mode = 0;                     // mode word of the master's port
        std::uint32_t writeTimeoutMs = 0; // write timeout in force during the write
        bool heard = false;               // a module took the request in (master frames)
    };

    explicit SimSerialLibrary(const Clock& clock);
    ~SimSerialLibrary() override;

    SimModule& attachModule(int port);
    void attachEmpty(int port);
    // The port becomes absent, as an unplugged adapter; an open handle fails from now on.
    void detach(int port);
    SimModule* module(int port);
    // While set, the routine fails on that port with SerialResult::Refused (and changes nothing).
    void setRefused(int port, Routine routine, bool refused = true);

    const std::vector<LineFrame>& line() const { return m_line; }
    // Forgets the frames recorded so far, so that a long run keeps its record short.
    void clearLine() {
        m_line.clear();
        m_line.shrink_to_fit();
    }
    std::vector<LineFrame> masterFrames(int port) const;
    bool isOpen(int port) const;
    int mode(int port) const;
    int flowMask(int port) const;
    int dtr(int port) const;
    int rts(int port) const;
    // Bytes readable now on the port (whole ms rule), without taking them.
    int pending(int port);
    // Bytes that came in while the port's input queue was full (InputQueueBytes) and were
    // dropped, since the library was made.
    std::uint64_t dropped(int port) const;
    // Bytes that arrive on the port's line at `atMs` whatever the line settings, faster than
    // any line rate if need be: a flood from a faulty adapter or peer.
    void inject(int port, std::int64_t atMs, const ByteFrame& bytes);
    std::int64_t nowMs() const;

    // Rate of a library speed code (0 = 50 ... 19 = 921600); 0 for an unknown code.
    static long rateOfCode(int speedCode);

    SerialResult sio_open(int port) override;
    SerialResult sio_close(int port) override;
    SerialResult sio_ioctl(int port, int speedCode, int mode) override;
    SerialResult sio_flowctrl(int port, int mode) override;
    SerialResult sio_DTR(int port, int mode) override;
    SerialResult sio_RTS(int port, int mode) override;
    long sio_getbaud(int port) override;
    SerialResult sio_SetWriteTimeouts(int port, std::uint32_t totalTimeoutMs) override;
    SerialResult sio_GetWriteTimeouts(int port, std::uint32_t& totalTimeoutMs) override;
    int sio_read(int port, char* buffer, int length) override;
    int sio_write(int port, const char* buffer, int length) override;
    std::uint32_t lastReadAgeMs(int port) const override;

private:
    struct Incoming {
        std::int64_t readyMs;
        std::uint8_t value;
        long baud;
        int parity;
        bool anySettings = false; // injected: heard at any line settings
    };
    struct Received {
        std::int64_t readyMs;
        std::uint8_t value;
    };
    struct Port {
        std::unique_ptr<SimModule> module; // empty for a port with nothing on it
        bool open = false;
        int speedCode = 12;
        int mode = BIT_8;
        int flow = 0, dtr = 0, rts = 0;
        std::uint32_t writeTimeoutMs = 0;
        double masterFreeAt = 0; // the master's last byte so far leaves the line
        double moduleFreeAt = 0; // the module's last reply byte so far leaves the line
        std::optional<double> goneAt;
        std::deque<Incoming> onLine; // reply bytes still travelling
        std::deque<Received> input;  // bytes received, waiting for sio_read (bounded)
        std::uint64_t dropped = 0;
        std::int64_t lastReadReadyMs = 0; // the newest byte the latest sio_read handed out
        std::set<Routine> refused;
    };

    // The port if present and usable by `routine` now, else nullptr with `error` set.
    Port* usable(int port, Routine routine, bool mustBeOpen, SerialResult& error);
    bool gone(const Port& p) const;
    // Moves reply bytes that have arrived by now into the input queue or drops them.
    void settle(Port& p);

    const Clock& m_clock;
    std::uint32_t m_startTick;
    std::map<int, Port> m_ports;
    std::vector<LineFrame> m_line;
};
