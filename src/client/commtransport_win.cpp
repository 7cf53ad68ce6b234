/*
 * Runs a serial line over a Windows COM port for the request layer above it. A timer drains the
 * driver into one input buffer and announces arrivals, and the owner then collects the whole
 * buffer with takeBytes(). Line settings are remembered while the port is closed and applied at
 * the next open. A failed read or write closes the port and reports it through gone().
 */
#include "client/commtransport_win.h"

#include <algorithm>

namespace {

// A module's reply is a few bytes; anything beyond this unread is a flood, not a frame.
constexpr std::size_t kInputBytes = 64 * 1024;

WinCommPort::StopBits toComm(LineSettings::StopBits bits) {
    switch (bits) {
    case LineSettings::StopBits::One:
        return WinCommPort::StopBits::One;
    case LineSettings::StopBits::OneAndHalf:
        return WinCommPort::StopBits::OneAndHalf;
    case LineSettings::StopBits::Two:
        return WinCommPort::StopBits::Two;
    }
    return WinCommPort::StopBits::One;
}

WinCommPort::Parity toComm(LineSettings::Parity parity) {
    switch (parity) {
    case LineSettings::Parity::None:
        return WinCommPort::Parity::None;
    case LineSettings::Parity::Odd:
        return WinCommPort::Parity::Odd;
    case LineSettings::Parity::Even:
        return WinCommPort::Parity::Even;
    }
    return WinCommPort::Parity::None;
}

} // namespace

CommTransport::CommTransport(QString device, LineSettings line, QObject* parent)
    : RtuLineTransport(parent), m_device(std::move(device)), m_line(line) {
    m_poll.setTimerType(Qt::PreciseTimer);
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, &CommTransport::poll);
}

CommTransport::~CommTransport() {
    close();
}

void CommTransport::open() {
    const auto failure = openNow();
    // The port is asked again when the outcome is told, so opened() is not emitted for one that
    // has been closed by then.
    m_outcome.tell([this, failure] {
        if (failure)
            emit openFailed(*failure);
        else if (m_comm.isOpen())
            emit opened();
    });
}

std::optional<QString> CommTransport::openNow() {
    m_input.clear();
    if (const auto why = m_comm.open(m_device))
        return m_device + ": " + *why;
    // A port that opens but refuses the line settings is closed again, so a failed open leaves no
    // handle held and no timer started.
    if (const auto why = apply()) {
        m_comm.close();
        return why;
    }
    m_poll.start();
    return std::nullopt;
}

void CommTransport::close() {
    m_outcome.giveUp();
    m_poll.stop();
    m_comm.close();
}

std::optional<QString> CommTransport::apply() {
    if (const auto why =
            m_comm.setLine(m_line.baud, 8, toComm(m_line.parity), toComm(m_line.stopBits)))
        return m_device + ": " + *why;
    return std::nullopt;
}

std::optional<QString> CommTransport::setLine(const LineSettings& line) {
    m_line = line;
    if (!m_comm.isOpen())
        return std::nullopt;
    return apply();
}

bool CommTransport::writeFrame(const ByteFrame& bytes) {
    if (!m_comm.isOpen() || m_comm.isGone())
        return false;
    const int length = static_cast<int>(bytes.size());
    const int put = m_comm.write(reinterpret_cast<const char*>(bytes.data()), length);
    if (put < 0) {
        lose();
        return false;
    }
    // A short write fails the frame but keeps the port open; only a negative result counts as
    // losing it.
    return put == length;
}

void CommTransport::poll() {
    char buffer[4096];
    bool arrived = false;
    for (;;) {
        const int n = m_comm.read(buffer, int(sizeof buffer));
        if (n < 0) {
            lose();
            return;
        }
        if (n == 0)
            break;
        // The buffer never grows past kInputBytes, so the subtraction cannot wrap. With 65000
        // bytes held and 4096 read, 536 are kept and the rest are dropped.
        const std::size_t kept = std::min(std::size_t(n), kInputBytes - m_input.size());
        m_input.insert(m_input.end(), buffer, buffer + kept);
        arrived = true;
        if (n < int(sizeof buffer))
            break;
    }
    if (arrived)
        tellArrival();
}

ByteFrame CommTransport::takeBytes() {
    ByteFrame taken;
    taken.swap(m_input);
    return taken;
}

void CommTransport::discardInput() {
    m_input.clear();
    if (m_comm.isOpen())
        m_comm.purge();
}

void CommTransport::lose() {
    m_poll.stop();
    // The error text is fetched before the close, and gone() is emitted after it, so receivers
    // meet a closed port.
    const QString reason = m_device + ": " + m_comm.errorString();
    m_comm.close();
    emit gone(reason);
}
