/*
 * Runs a poll loop that takes requests from TCP connections, lets the bus answer each one at once,
 * and holds the reply back until its computed line time. readFrom() collects bytes per client,
 * takeFrames() cuts them into frames, answer() passes each through carry() to the bus, and
 * sendAt() queues the result for sendDue(). m_lineFreeMs is shared by the clients and puts their
 * exchanges one after another, while busyUntilMs keeps one client's replies in order. listen()
 * must succeed before run(), and a vanished bus ends run() once the queued replies are out.
 */
#include "sim/simtcpserver.h"

#include "sim/simclock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bytes of an unfinished frame are dropped after this much silence on the stream.
constexpr double kStreamGapMs = 50;

} // namespace

SimTcpServer::SimTcpServer(SimBus& bus, SimModule::Line serialLine, bool verbose)
    : m_bus(bus), m_serialLine(serialLine), m_verbose(verbose) {}

SimTcpServer::~SimTcpServer() {
    closeAll();
}

void SimTcpServer::log(const std::string& text) const {
    if (m_verbose)
        simLogLine(scheme() + " " + text);
}

std::optional<std::string> SimTcpServer::listen(int port) {
    // Non-blocking, because accept() takes connections in a loop that ends only when accept4
    // fails.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0)
        return std::string("cannot make a socket: ") + std::strerror(errno);
    const int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0)
        return "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    // With port 0 the kernel picks the port, so the bound address is read back to give port() and
    // the log the real number.
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    log("serving " + scheme() + "://127.0.0.1:" + std::to_string(m_port) + ", " + m_bus.describe());
    return std::nullopt;
}

// Called at the vanish in run() and again by the destructor, so it forgets each descriptor it
// closes and a second call does nothing.
void SimTcpServer::closeAll() {
    for (Client& client : m_clients)
        ::close(client.fd);
    m_clients.clear();
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

void SimTcpServer::accept() {
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // Nagle's algorithm could hold a small reply back beyond its computed time.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Client client;
        client.fd = fd;
        m_clients.push_back(std::move(client));
        log("connection opened");
    }
}

// False means the stream has ended or failed, and run() then drops the client. One call reads at
// most 4096 bytes; poll reports the socket again while more is waiting.
bool SimTcpServer::readFrom(Client& client) {
    std::uint8_t chunk[4096];
    const ssize_t n = ::read(client.fd, chunk, sizeof chunk);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        return false;
    if (n > 0) {
        client.input.insert(client.input.end(), chunk, chunk + n);
        client.lastInputMs = simNowMs();
        takeFrames(client, false);
    }
    return true;
}

void SimTcpServer::takeFrames(Client& client, bool gapPassed) {
    while (!client.input.empty()) {
        // If requestLength gives 8 and 11 bytes are here, the first 8 are answered now and the
        // other 3 stay until more input completes them or the gap passes.
        const auto length = SimModule::requestLength(client.input);
        if (length && client.input.size() >= *length) {
            const ByteFrame frame(client.input.begin(), client.input.begin() + *length);
            client.input.erase(client.input.begin(), client.input.begin() + *length);
            answer(client, frame);
            continue;
        }
        if (!gapPassed)
            return;
        // Silence on the stream ends whatever came: one frame, good or bad.
        const ByteFrame frame = client.input;
        client.input.clear();
        answer(client, frame);
    }
}

SimTcpServer::Exchange SimTcpServer::carry(const ByteFrame& frame) {
    const SimModule::Master master{m_serialLine.baud(), m_serialLine.parity};
    const double start = std::max(simNowMs(), m_lineFreeMs);
    Exchange exchange;
    std::string why;
    exchange.reply = m_bus.receive(frame, master, why);
    // The request crosses the serial line before any module hears it; the module knows it has
    // ended after 3.5 characters of silence, and the line rests as long after the reply.
    const double silenceMs = m_serialLine.baud() > 19200 ? 1.75 : 3.5 * m_serialLine.charMs();
    // With a charMs of 1 and a silence of 3.5, an 8-byte request starting at 100 is heard at 108.
    // If the reply's last byte is done 20 ms after the silence, doneAtMs is 131.5 and the line is
    // free again at 135.
    exchange.heardAtMs = start + m_serialLine.charMs() * static_cast<double>(frame.size());
    exchange.doneAtMs = exchange.heardAtMs;
    if (!exchange.reply) {
        log("RX " + GetHEXString(frame) + " (" + why + ")");
    } else {
        const SimModule::Reply& reply = *exchange.reply;
        log("RX " + GetHEXString(frame));
        log("TX " + GetHEXString(reply.bytes) + " (after " + std::to_string(reply.answerMs) +
            " ms at " + std::to_string(reply.line.baud()) + " bit/s)");
        exchange.doneAtMs =
            exchange.heardAtMs + silenceMs + reply.byteDoneMs(reply.bytes.size() - 1);
    }
    m_lineFreeMs = exchange.doneAtMs + silenceMs;
    // Set once, at the first exchange that leaves the bus vanished; sendAt() moves it later if a
    // reply is due after it.
    if (m_bus.vanished() && !m_vanishFrom)
        m_vanishFrom = m_lineFreeMs;
    return exchange;
}

void SimTcpServer::holdLine(double ms) {
    m_lineFreeMs = std::max(m_lineFreeMs, ms);
}

void SimTcpServer::sendAt(Client& client, double atMs, ByteFrame bytes) {
    // Due times in a client's queue never decrease, so sendDue() and the wake-up time in run()
    // need to look only at the front. Two entries may share a time and still go out in the order
    // queued.
    const double at = std::max(atMs, client.busyUntilMs);
    client.output.push_back({at, std::move(bytes)});
    client.busyUntilMs = at;
    if (m_vanishFrom)
        m_vanishFrom = std::max(*m_vanishFrom, at);
}

void SimTcpServer::answer(Client& client, const ByteFrame& frame,
                          const std::function<ByteFrame(const ByteFrame&)>& wrap) {
    const Exchange exchange = carry(frame);
    // No reply means nothing is sent, but carry() has already charged the request's time to the
    // line.
    if (!exchange.reply)
        return;
    ByteFrame bytes = wrap ? wrap(exchange.reply->bytes) : exchange.reply->bytes;
    if (!bytes.empty())
        sendAt(client, exchange.doneAtMs, std::move(bytes));
}

void SimTcpServer::answerAtOnce(Client& client, ByteFrame bytes) {
    sendAt(client, simNowMs(), std::move(bytes));
}

void SimTcpServer::sendDue(Client& client) {
    const double now = simNowMs();
    while (!client.output.empty() && client.output.front().first <= now) {
        const ByteFrame& bytes = client.output.front().second;
        [[maybe_unused]] const ssize_t n =
            ::send(client.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        client.output.pop_front();
    }
}

void SimTcpServer::run(int stopFd) {
    if (m_bus.vanished())
        m_vanishFrom = simNowMs();
    for (;;) {
        double now = simNowMs();
        bool pending = false;
        for (const Client& client : m_clients)
            pending = pending || !client.output.empty();
        if (m_vanishFrom && now >= *m_vanishFrom && !pending) {
            log("port vanished: connections closed");
            closeAll();
            return;
        }
        double wakeAt = now + 1000;
        for (const Client& client : m_clients) {
            if (!client.output.empty())
                wakeAt = std::min(wakeAt, client.output.front().first);
            if (!client.input.empty())
                wakeAt = std::min(wakeAt, client.lastInputMs + kStreamGapMs);
        }
        if (m_vanishFrom)
            wakeAt = std::min(wakeAt, std::max(now, *m_vanishFrom));
        // Rounded up to whole ms: rounding down would wake poll just before the due time and spin
        // through passes with nothing to do.
        const int timeout = std::max(0, static_cast<int>(std::ceil(wakeAt - now)));

        std::vector<pollfd> fds{{stopFd, POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const Client& client : m_clients)
            fds.push_back({client.fd, POLLIN, 0});
        // An interrupted poll reports no events, so the pass goes on and does only the work that
        // is due by time.
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN)
            return;
        // Read from the clients polled; a closed one goes.
        for (std::size_t i = 0; i + 2 < fds.size(); ++i) {
            Client& client = m_clients[i];
            if ((fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) && !readFrom(client)) {
                ::close(client.fd);
                // Only marked here and erased after the loop, since fds[i + 2] belongs to
                // m_clients[i] and erasing now would shift the clients behind it. New connections
                // are accepted after the loop for the same reason: they have no entry in fds.
                client.fd = -1;
                log("connection closed");
            }
        }
        std::erase_if(m_clients, [](const Client& c) { return c.fd < 0; });
        if (fds[1].revents & POLLIN)
            accept();
        // Read again because poll may have slept; the due times and gaps below are judged by the
        // time after waking.
        now = simNowMs();
        for (Client& client : m_clients) {
            sendDue(client);
            if (!client.input.empty() && now >= client.lastInputMs + kStreamGapMs)
                takeFrames(client, true);
        }
    }
}
