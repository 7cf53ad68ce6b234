#pragma once

#include "master/rtulinetransport.h"
#include "sim/simmodule.h"

#include <list>
#include <memory>
#include <optional>
#include <vector>

class Timer;
class VirtualClock;

// The tests' one simulated road: an RS-485 line with simulated modules on it, in virtual time.
// A request reaches every module, and the one that answers puts its reply on the line after the
// request's line time, its answer time and the reply's own line time (rounded up to whole ms). An
// open completes `openMs` later (1 ms: the next virtual moment, never within open()); the port can
// vanish and refuse to reopen, and an open can hang for ever.
class SimLineTransport final : public RtuLineTransport {
    Q_OBJECT
public:
    explicit SimLineTransport(VirtualClock& clock, LineSettings line = {});
    ~SimLineTransport() override;

    // A module of the line's own, at `address` and the line's rate.
    SimModule& addModule(int address);
    // A module the test holds, put on the line as it is.
    void attach(SimModule& module) { m_modules.push_back(&module); }
    // The line's modules in the order they were put on it.
    SimModule& module(std::size_t i) { return *m_modules.at(i); }

    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    std::optional<QString> setLine(const LineSettings& line) override;
    LineSettings line() const override { return m_line; }
    ByteFrame takeBytes() override;
    void discardInput() override;
    QString name() const override { return "/dev/ttySIM"; }

    // The adapter is unplugged: the port goes, and opens fail until plugIn().
    void unplug();
    void plugIn() { m_plugged = true; }
    // Opens from now on never complete (a device server whose connect hangs), or do again.
    void hangOpens(bool hang) { m_hang = hang; }
    void setOpenMs(int ms) { m_openMs = ms; }
    // Bytes a module answered late to an earlier exchange, still arriving after `afterMs`.
    void lateBytes(const ByteFrame& bytes, int afterMs);

    struct Write {
        std::int64_t atMs;
        ByteFrame frame;
    };
    std::vector<Write> writes;
    std::vector<std::int64_t> openAttempts;

private:
    bool writeFrame(const ByteFrame& bytes) override;

    VirtualClock& m_clock;
    LineSettings m_line;
    std::list<SimModule> m_owned;
    std::vector<SimModule*> m_modules;
    std::unique_ptr<Timer> m_replyTimer;
    std::unique_ptr<Timer> m_openTimer;
    ByteFrame m_reply;
    ByteFrame m_pending;
    bool m_open = false;
    bool m_plugged = true;
    bool m_hang = false;
    int m_openMs = 1;
};
