#pragma once

#include "master/transport.h"
#include "sim/simmodule.h"

#include <list>
#include <memory>
#include <optional>
#include <vector>

class Timer;
class VirtualClock;

// One RS-485 line with simulated modules on it, in virtual time: a request reaches every
// module, and the one that answers puts its reply on the line after the request's line time,
// its answer time and the reply's own line time. The port can vanish and refuse to reopen.
class SimLineTransport final : public Transport {
    Q_OBJECT
public:
    explicit SimLineTransport(VirtualClock& clock, LineSettings line = {});
    ~SimLineTransport() override;

    SimModule& addModule(int address);

    std::optional<QString> open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    std::optional<QString> setLine(const LineSettings& line) override;
    LineSettings line() const override { return m_line; }
    bool write(const ByteFrame& bytes) override;
    ByteFrame takeBytes() override;
    void discardInput() override;
    QString name() const override { return "/dev/ttySIM"; }

    // The adapter is unplugged: the port goes, and opens fail until plugIn().
    void unplug();
    void plugIn() { m_plugged = true; }

    struct Write {
        std::int64_t atMs;
        ByteFrame frame;
    };
    std::vector<Write> writes;
    std::vector<std::int64_t> openAttempts;

private:
    VirtualClock& m_clock;
    LineSettings m_line;
    std::list<SimModule> m_modules;
    std::unique_ptr<Timer> m_replyTimer;
    ByteFrame m_reply;
    ByteFrame m_pending;
    bool m_open = false;
    bool m_plugged = true;
};
