#include "sim/simptyserver.h"

#include "sim/ptyline.h"
#include "sim/simclock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Longest wait for the last reply to be read before a vanishing port goes anyway.
constexpr double kVanishGraceMs = 2000;
// Bytes written to the master side reach the terminal's input queue a moment later (the
// kernel moves them on by itself): until then the queue reads empty although they are not read.
constexpr double kVanishSettleMs = 50;

} // namespace

SimPtyServer::SimPtyServer(SimBus& bus, bool verbose) : m_bus(bus), m_verbose(verbose) {}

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
    // 3.5 characters end a frame on the line; a pseudo-terminal delivers in bursts.
    return std::max(3.5 * m_bus.line().charMs(), 10.0);
}

void SimPtyServer::received(const ByteFrame& bytes) {
    if (!m_output.empty()) {
        // Half duplex: what comes in while the module talks is lost to it.
        log("RX " + GetHEXString(bytes) + " (lost: the module is answering)");
        return;
    }
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    m_lastInputMs = simNowMs();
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
    const auto line = readPtyLine(m_slave);
    SimModule::Master master{line ? line->baud : 0, std::nullopt}; // no parity on a pty
    const double now = simNowMs();
    std::string why;
    const auto reply = m_bus.receive(frame, master, why);
    if (!reply) {
        log("RX " + GetHEXString(frame) + " (" + why + ")");
    } else {
        log("RX " + GetHEXString(frame));
        log("TX " + GetHEXString(reply->bytes) + " (after " + std::to_string(reply->answerMs) +
            " ms at " + std::to_string(reply->line.baud()) + " bit/s)");
        for (std::size_t i = 0; i < reply->bytes.size(); ++i)
            m_output.push_back({now + reply->byteDoneMs(i), reply->bytes[i]});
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
    const double now = simNowMs();
    ByteFrame due;
    for (const Outgoing& byte : m_output) {
        if (byte.dueMs > now)
            break;
        due.push_back(byte.value);
    }
    if (due.empty())
        return;
    if (m_holders == 0) {
        // Nobody has the port open: the bytes fall off the line.
        log("TX " + GetHEXString(due) + " dropped: the port is closed");
        m_output.erase(m_output.begin(), m_output.begin() + static_cast<long>(due.size()));
        return;
    }
    const ssize_t n = ::write(m_master, due.data(), due.size());
    if (n > 0)
        m_output.erase(m_output.begin(), m_output.begin() + n);
    // A vanishing port waits from the bytes' real write, which may come after their due time.
    if (n > 0 && m_vanishFrom)
        m_vanishFrom = std::max(*m_vanishFrom, now);
}

void SimPtyServer::run(int stopFd) {
    if (m_bus.vanished())
        m_vanishFrom = simNowMs();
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
            wakeAt = std::min(wakeAt, m_output.front().dueMs);
        if (!m_input.empty())
            wakeAt = std::min(wakeAt, m_lastInputMs + frameGapMs());
        if (m_vanishFrom)
            wakeAt = std::min(wakeAt, now + 5);
        const int timeout = std::max(0, static_cast<int>(std::ceil(wakeAt - now)));

        pollfd fds[3] = {{m_master, POLLIN, 0}, {stopFd, POLLIN, 0}, {m_watch, POLLIN, 0}};
        if (poll(fds, 3, timeout) < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN)
            return;
        if (fds[2].revents & POLLIN)
            watchOpens();
        if (fds[0].revents & POLLIN) {
            std::uint8_t chunk[4096];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n > 0)
                received(ByteFrame(chunk, chunk + n));
        }
        sendDue();
        if (!m_input.empty() && simNowMs() >= m_lastInputMs + frameGapMs())
            takeFrames(true);
    }
}
