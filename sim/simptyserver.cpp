#include "sim/simptyserver.h"

#include "sim/simclock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Longest wait for the last reply to be read before a vanishing port goes anyway.
constexpr double kVanishGraceMs = 2000;
// Bytes written to the master side reach the terminal's input queue a moment later (the
// kernel moves them on by itself): until then the queue reads empty although they are not read.
constexpr double kVanishSettleMs = 50;
// A character received at another rate or framing: the terminal driver reads a framing error
// as a NUL byte (without PARMRK).
constexpr std::uint8_t kFramingError = 0x00;
// Wake-ups from a sleep come late by tens to hundreds of µs (more in a virtual machine): the last
// stretch before a due time is polled without sleeping, and so is the line for a while after
// it was last busy, when a master's next request is likely, so that its bytes are dated to the
// moment they were written.
constexpr double kSpinMs = 0.2;
constexpr double kSpinAfterBusyMs = 20;

// Whether a receiver set to `receiver` reads characters sent at `sender` as they were sent. A
// receiver checks one stop bit only: a second one is idle line to it.
bool sameFraming(const PtyLine& receiver, const SimModule::Line& sender) {
    return receiver.baud == sender.baud() && receiver.dataBits == 8 &&
           receiver.parity == (sender.parity != 0) &&
           (!receiver.parity || receiver.oddParity == (sender.parity == 1));
}

std::string framingText(const PtyLine& line) {
    return std::to_string(line.baud) + " bit/s " + std::to_string(line.dataBits) +
           (line.parity ? (line.oddParity ? "O" : "E") : "N") + (line.twoStopBits ? "2" : "1");
}

std::string framingText(const SimModule::Line& line) {
    static const char* const parity[] = {"N", "O", "E"};
    static const char* const stop[] = {"1", "1.5", "2"};
    return std::to_string(line.baud()) + " bit/s 8" + parity[line.parity] + stop[line.stopBits];
}

// Median time a byte takes across the pseudo-terminal, in ms, either way: the kernel hands bytes
// on from a worker thread, tens of µs later, and more when another process on another processor
// reads them. Measured as a program meets it: a child process echoes bytes on the far end, with
// pauses between them as a line has them; half the round trip.
double hopMs(int master, int slave) {
    constexpr int kRounds = 63;
    const pid_t child = fork();
    if (child < 0)
        return 0;
    if (child == 0) {
        // Bounded: a byte lost on the way must not keep the child, and its parent, waiting.
        const double giveUp = simNowMs() + 2000;
        std::uint8_t byte = 0;
        for (int i = 0; i < kRounds && simNowMs() < giveUp; ++i) {
            while (ptyInputPending(slave) == 0 && simNowMs() < giveUp) {
            }
            if (ptyInputPending(slave) == 0 || ::read(slave, &byte, 1) != 1 ||
                ::write(slave, &byte, 1) != 1)
                break;
        }
        _exit(0);
    }
    std::vector<double> samples;
    for (int i = 0; i < kRounds; ++i) {
        const double pauseUntil = simNowMs() + 0.5;
        while (simNowMs() < pauseUntil) {
        }
        std::uint8_t byte = 0;
        const double start = simNowMs();
        if (::write(master, &byte, 1) != 1)
            break;
        while (::read(master, &byte, 1) != 1 && simNowMs() < start + 100) {
        }
        samples.push_back((simNowMs() - start) / 2);
    }
    waitpid(child, nullptr, 0);
    tcflush(slave, TCIOFLUSH);
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The silence that ends a frame: 3.5 characters, 1.75 ms above 19200 bit/s.
double silenceMs(const SimModule::Line& line) {
    return line.baud() > 19200 ? 1.75 : 3.5 * line.charMs();
}

} // namespace

SimPtyServer::SimPtyServer(SimBus& bus, bool verbose, bool lineTiming, bool lineTrace)
    : m_bus(bus), m_verbose(verbose), m_lineTiming(lineTiming), m_lineTrace(lineTrace) {}

SimPtyServer::~SimPtyServer() {
    close();
}

void SimPtyServer::log(const std::string& text) const {
    if (m_verbose)
        simLogLine(text);
}

std::optional<std::string> SimPtyServer::open(const std::string& link) {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    char name[256];
    if (ptsname_r(m_master, name, sizeof name) != 0)
        return std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    m_slavePath = name;
    // Held open here so that the terminal lives on while programs open and close it.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        return "cannot open " + m_slavePath + ": " + std::strerror(errno);
    if (!setRawPtyLine(m_slave, m_bus.line().baud()))
        return "cannot set up " + m_slavePath + ": " + std::strerror(errno);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_keepsParity = ptyKeepsParity(m_slave);
    if (m_lineTiming) {
        // Held before the terminal's delay is measured: it shortens it, and its spread most.
        if (const auto why = m_wakeLatency.hold())
            log("line timing: wake-ups may come late (" + *why + ")");
        // Written early and dated back by the kernel's own delay, bytes cross the terminal
        // when the line would carry them.
        m_hopMs = hopMs(m_master, m_slave);
        log("line timing: the terminal carries a byte in " + std::to_string(int(1000 * m_hopMs)) +
            " µs");
    }
    // Our own open of the far end is done: every later open is a program's.
    m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch < 0 || inotify_add_watch(m_watch, name, IN_OPEN | IN_CLOSE) < 0)
        return std::string("cannot watch the pseudo-terminal: ") + std::strerror(errno);

    if (!link.empty()) {
        struct stat st {};
        if (lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                return link + " exists and is not a symbolic link";
            unlink(link.c_str()); // left over from an earlier run
        }
        if (symlink(m_slavePath.c_str(), link.c_str()) != 0)
            return "cannot link " + link + ": " + std::strerror(errno);
        m_link = link;
    }
    log("serving " + m_slavePath + (m_link.empty() ? "" : " as " + m_link) + ", " +
        m_bus.describe());
    return std::nullopt;
}

void SimPtyServer::close() {
    if (!m_link.empty()) {
        // Only our own link: another run may have taken the name meanwhile.
        char target[256];
        const ssize_t n = readlink(m_link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == m_slavePath)
            unlink(m_link.c_str());
        m_link.clear();
    }
    if (m_watch >= 0)
        ::close(m_watch);
    m_watch = -1;
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = m_master = -1;
}

double SimPtyServer::frameGapMs() const {
    // 3.5 characters end a frame on the line; a pseudo-terminal without line timing delivers
    // in bursts.
    if (m_lineTiming)
        return silenceMs(m_bus.line());
    return std::max(3.5 * m_bus.line().charMs(), 10.0);
}

std::optional<PtyLine> SimPtyServer::programLine() const {
    auto line = readPtyLine(m_slave);
    // Where the kernel refuses parity on a pseudo-terminal, the program's adapter is taken to
    // use the module's parity, which the program cannot have set there.
    if (line && !m_keepsParity) {
        const int parity = m_bus.line().parity;
        line->parity = parity != 0;
        line->oddParity = parity == 1;
    }
    return line;
}

void SimPtyServer::fromProgram(const ByteFrame& bytes) {
    if (!m_lineTiming) {
        received(bytes, simNowMs());
        return;
    }
    // The program's transmitter sends at the settings the program gave its terminal.
    const PtyLine sender = programLine().value_or(PtyLine{});
    const SimModule::Line module = m_bus.line();
    const bool garbled = !sameFraming(sender, module);
    if (garbled)
        log("RX " + std::to_string(bytes.size()) + " characters at " + framingText(sender) +
            ": garbage to the module at " + framingText(module));
    const double charMs =
        sender.baud > 0 ? sender.bitsPerChar() * 1000.0 / static_cast<double>(sender.baud) : 0.0;
    double at = std::max(simNowMs() - m_hopMs, m_wireFreeMs);
    if (m_lineTrace && m_replyEndMs) {
        std::fprintf(stderr, "silence: %.0f us\n", 1000 * (at - *m_replyEndMs));
        std::fflush(stderr);
    }
    m_replyEndMs.reset();
    for (const std::uint8_t byte : bytes) {
        at += charMs;
        m_arriving.push_back({at, garbled ? kFramingError : byte});
    }
    m_wireFreeMs = at;
    m_lineBusyMs = at;
}

void SimPtyServer::arriveDue() {
    const double now = simNowMs();
    ByteFrame bytes;
    double lastMs = 0;
    while (!m_arriving.empty() && m_arriving.front().dueMs <= now) {
        bytes.push_back(m_arriving.front().value);
        lastMs = m_arriving.front().dueMs;
        m_arriving.pop_front();
    }
    if (!bytes.empty())
        received(bytes, lastMs);
}

void SimPtyServer::received(const ByteFrame& bytes, double atMs) {
    if (!m_output.empty()) {
        // Half duplex: what comes in while the module talks is lost to it.
        log("RX " + GetHEXString(bytes) + " (lost: the module is answering)");
        return;
    }
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    m_lastInputMs = atMs;
    takeFrames(false);
}

void SimPtyServer::takeFrames(bool gapPassed) {
    while (!m_input.empty() && m_output.empty()) {
        const auto length = SimModule::requestLength(m_input);
        if (length && m_input.size() >= *length &&
            CheckCRC(m_input, static_cast<std::int16_t>(*length))) {
            const ByteFrame frame(m_input.begin(), m_input.begin() + *length);
            m_input.erase(m_input.begin(), m_input.begin() + *length);
            answer(frame);
            continue;
        }
        if (!gapPassed)
            return;
        // Silence ended whatever came: one frame, good or bad.
        const ByteFrame frame = m_input;
        m_input.clear();
        answer(frame);
    }
    if (gapPassed && !m_output.empty() && !m_input.empty()) {
        log("RX " + GetHEXString(m_input) + " (lost: the module is answering)");
        m_input.clear();
    }
}

void SimPtyServer::answer(const ByteFrame& frame) {
    const auto line = programLine();
    // Without line timing the parity is not looked at: some kernels refuse it on a pty.
    SimModule::Master master{line ? line->baud : 0, std::nullopt};
    if (m_lineTiming && line)
        master.parity = line->parity ? (line->oddParity ? 1 : 2) : 0;
    // With line timing the module, like its firmware, knows the request ended once the line
    // has been silent for 3.5 characters, and answers from there.
    const double now =
        m_lineTiming ? std::max(simNowMs(), m_lastInputMs + silenceMs(m_bus.line())) : simNowMs();
    std::string why;
    const auto reply = m_bus.receive(frame, master, why);
    if (!reply) {
        log("RX " + GetHEXString(frame) + " (" + why + ")");
    } else {
        log("RX " + GetHEXString(frame));
        log("TX " + GetHEXString(reply->bytes) + " (after " + std::to_string(reply->answerMs) +
            " ms at " + std::to_string(reply->line.baud()) + " bit/s)");
        for (std::size_t i = 0; i < reply->bytes.size(); ++i)
            m_output.push_back({now + reply->byteDoneMs(i), reply->bytes[i], reply->line});
    }
    if (m_bus.vanished() && !m_vanishFrom)
        m_vanishFrom = m_output.empty() ? now : m_output.back().dueMs;
}

void SimPtyServer::watchOpens() {
    alignas(inotify_event) char events[4096];
    ssize_t n = 0;
    while ((n = ::read(m_watch, events, sizeof events)) > 0) {
        for (char* at = events; at < events + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->mask & IN_OPEN)
                ++m_holders;
            if (event->mask & IN_CLOSE) {
                m_holders = std::max(0, m_holders - 1);
                // A closed port keeps nothing: what its program did not read is gone.
                if (m_holders == 0) {
                    tcflush(m_slave, TCIFLUSH);
                    log("port closed: unread input flushed");
                }
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
}

void SimPtyServer::sendDue() {
    const double now = simNowMs() + m_hopMs;
    if (m_output.empty() || m_output.front().dueMs > now)
        return;
    // The program's receiver reads at the settings it gave its terminal now.
    const auto receiver = m_lineTiming ? programLine() : std::nullopt;
    ByteFrame due;
    for (const Outgoing& byte : m_output) {
        if (byte.dueMs > now)
            break;
        due.push_back(receiver && !sameFraming(*receiver, byte.line) ? kFramingError : byte.value);
    }
    if (receiver && !sameFraming(*receiver, m_output.front().line))
        log("TX " + std::to_string(due.size()) + " characters at " +
            framingText(m_output.front().line) + ": garbage to the program at " +
            framingText(*receiver));
    if (m_holders == 0) {
        // Nobody has the port open: the bytes fall off the line.
        log("TX " + GetHEXString(due) + " dropped: the port is closed");
        m_output.erase(m_output.begin(), m_output.begin() + static_cast<long>(due.size()));
        return;
    }
    const ssize_t n = ::write(m_master, due.data(), due.size());
    if (n > 0) {
        // The reply's end, as the program can first read it.
        if (n == static_cast<ssize_t>(m_output.size()))
            m_replyEndMs = now;
        m_output.erase(m_output.begin(), m_output.begin() + n);
        m_lineBusyMs = now;
    }
    // A vanishing port waits from the bytes' real write, which may come after their due time.
    if (n > 0 && m_vanishFrom)
        m_vanishFrom = std::max(*m_vanishFrom, now);
}

void SimPtyServer::wait(int stopFd, double wakeAtMs) {
    const double now = simNowMs();
    double sleepMs = wakeAtMs - now;
    if (m_lineTiming)
        sleepMs = now < m_lineBusyMs + kSpinAfterBusyMs ? 0 : sleepMs - kSpinMs;
    sleepMs = std::max(0.0, sleepMs);
    const auto wholeS = static_cast<long>(sleepMs / 1000);
    const timespec timeout{wholeS, static_cast<long>((sleepMs - 1000.0 * wholeS) * 1e6)};
    pollfd fds[3] = {{m_master, POLLIN, 0}, {stopFd, POLLIN, 0}, {m_watch, POLLIN, 0}};
    if (ppoll(fds, 3, &timeout, nullptr) < 0 && errno != EINTR) {
        m_stop = true;
        return;
    }
    if (fds[1].revents & POLLIN)
        m_stop = true;
    if (fds[2].revents & POLLIN)
        watchOpens();
    if (fds[0].revents & POLLIN) {
        std::uint8_t chunk[4096];
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0)
            fromProgram(ByteFrame(chunk, chunk + n));
    }
}

void SimPtyServer::run(int stopFd) {
    if (m_bus.vanished())
        m_vanishFrom = simNowMs();
    // Sleeps end when asked, not up to 50 µs later.
    if (m_lineTiming)
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    for (;;) {
        const double now = simNowMs();
        if (m_vanishFrom && m_output.empty() &&
            ((now >= *m_vanishFrom + kVanishSettleMs && ptyInputPending(m_slave) == 0) ||
             now >= *m_vanishFrom + kVanishGraceMs)) {
            log("port vanished");
            close();
            return;
        }
        double wakeAt = now + 1000;
        if (!m_output.empty())
            wakeAt = std::min(wakeAt, m_output.front().dueMs - m_hopMs);
        if (!m_arriving.empty())
            wakeAt = std::min(wakeAt, m_arriving.front().dueMs);
        if (!m_input.empty())
            wakeAt = std::min(wakeAt, m_lastInputMs + frameGapMs());
        if (m_vanishFrom)
            wakeAt = std::min(wakeAt, now + 5);
        wait(stopFd, wakeAt);
        if (m_stop)
            return;
        sendDue();
        arriveDue();
        if (!m_input.empty() && simNowMs() >= m_lastInputMs + frameGapMs())
            takeFrames(true);
    }
}
