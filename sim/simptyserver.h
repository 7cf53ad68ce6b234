#pragma once

#include "sim/ptyline.h"
#include "sim/simbus.h"
#include "sim/wakelatency.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// Serves the modules of a SimBus on a pseudo-terminal. It holds the terminal's far end open itself,
// so that programs may open and close it at will, reads the line settings they set there, and
// writes each reply byte when the line would have carried it. Bytes the module sends while no
// program holds the terminal, or that a program left unread when it closed, are lost.
//
// With `lineTiming` the terminal keeps the time of a serial line in both directions: a byte
// the program writes reaches the module one character time (at the program's rate and framing)
// after the line is free, the module answers after the 3.5-character silence that ends a
// request, and each reply byte is readable at the moment its stop bit ends, to tens of
// microseconds. A side that receives at another rate, data bits or parity than the sender's
// reads each character as a framing error (0x00, as the terminal driver reports one). With
// `lineTrace` as well, each request that follows a reply is told on stderr as "silence: N us",
// the line's silence from the end of the reply's last character to the start of the
// request's first.
class SimPtyServer {
public:
    SimPtyServer(SimBus& bus, bool verbose, bool lineTiming = false, bool lineTrace = false);
    ~SimPtyServer();
    SimPtyServer(const SimPtyServer&) = delete;
    SimPtyServer& operator=(const SimPtyServer&) = delete;

    // Makes the pseudo-terminal and, if `link` is not empty, the symbolic link to it.
    // Gives the reason on failure.
    std::optional<std::string> open(const std::string& link);
    // The path programs open: the link, or the terminal itself.
    std::string path() const { return m_link.empty() ? m_slavePath : m_link; }
    // Serves until `stopFd` becomes readable or the port vanishes.
    void run(int stopFd);

private:
    struct Outgoing {
        double dueMs;
        std::uint8_t value;
        SimModule::Line line; // the settings it leaves at
    };
    struct Incoming {
        double dueMs;
        std::uint8_t value;
    };
    void log(const std::string& text) const;
    void fromProgram(const ByteFrame& bytes);
    void arriveDue();
    void received(const ByteFrame& bytes, double atMs);
    void takeFrames(bool gapPassed);
    void answer(const ByteFrame& frame);
    void sendDue();
    double frameGapMs() const;
    void wait(int stopFd, double wakeAtMs);
    std::optional<PtyLine> programLine() const;
    void close();
    void watchOpens();

    int m_watch = -1; // open and close events of the terminal
    WakeLatencyHold m_wakeLatency;
    int m_holders = 0;

    SimBus& m_bus;
    bool m_verbose;
    bool m_lineTiming;
    bool m_lineTrace;
    std::optional<double> m_replyEndMs; // the last reply's last character ended then
    bool m_keepsParity = true;          // the terminal holds the parity its program sets
    std::deque<Incoming> m_arriving;    // on the wire from the program to the module
    double m_wireFreeMs = 0;            // the program's transmitter is busy until then
    double m_hopMs = 0;                 // a byte crosses the terminal in so long, either way
    double m_lineBusyMs = -1e9;         // the line last carried a byte then
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::string m_link;
    ByteFrame m_input;
    double m_lastInputMs = 0;
    std::deque<Outgoing> m_output;
    std::optional<double> m_vanishFrom;
    bool m_stop = false;
};
