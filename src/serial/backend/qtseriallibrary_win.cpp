// The serial library on Windows: the Win32 communications API, used synchronously (see
// WinCommPort). Reads take what the driver holds and never wait; the driver's own queue bounds
// what waits, so nothing is dropped or counted here.
#include "serial/backend/qtseriallibrary.h"

#include "platform/wincommport_win.h"
#include "serial/global.h"

#include <QLoggingCategory>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcBackend, "mk64d.serial", QtWarningMsg)
} // namespace

// An entry enters m_ports only after its open succeeded, so finding one means the port was opened,
// though its device may have gone since.
struct QtSerialLibrary::OpenPort {
    WinCommPort comm;
};

QtSerialLibrary::QtSerialLibrary(PortMap map) : m_map(std::move(map)) {}

QtSerialLibrary::~QtSerialLibrary() = default;

// The map keeps ownership: the pointer is valid until sio_close erases the entry.
QtSerialLibrary::OpenPort* QtSerialLibrary::find(int port) const {
    const auto it = m_ports.find(port);
    return it == m_ports.end() ? nullptr : it->second.get();
}

bool QtSerialLibrary::refusalIsDone(bool pseudoTerminal, const QString& errorText,
                                    int lackingError) {
    return pseudoTerminal && errorText == qt_error_string(lackingError);
}

// No port counts as a pseudo-terminal here, so a refused call stays refused.
bool QtSerialLibrary::toleratedOnPty(const OpenPort&, int) {
    return false;
}

bool QtSerialLibrary::isPseudoTerminal(int) const {
    return false;
}

bool QtSerialLibrary::isGone(int port) const {
    const OpenPort* open = find(port);
    return open && open->comm.isGone();
}

std::uint64_t QtSerialLibrary::droppedBytes(int) const {
    return 0;
}

int QtSerialLibrary::queuedBytes(int port) const {
    const OpenPort* open = find(port);
    return open ? open->comm.queuedBytes() : 0;
}

// With an age of 0, cComm::pollStep starts its silence count at the read that fetched the bytes.
std::uint32_t QtSerialLibrary::lastReadAgeMs(int) const {
    // Bytes are taken from the driver by the read itself: they count as arriving then.
    return 0;
}

SerialResult QtSerialLibrary::sio_open(int port) {
    const QString name = m_map.devicePath(port);
    if (name.isEmpty())
        return SerialResult::BadPort;
    // Each number names its own COMn, so comparing numbers is enough to find a port this object
    // already holds.
    if (find(port))
        return SerialResult::Refused;
    auto open = std::make_unique<OpenPort>();
    // A set result carries the reason for the failure and an empty one means success; setLine,
    // setFlow, setDtr and setRts are read the same way. On failure the local entry is destroyed
    // and the map stays unchanged.
    if (const auto why = open->comm.open(name)) {
        qCDebug(lcBackend) << "COM" << port << name << "not opened:" << *why;
        return SerialResult::Refused;
    }
    m_ports.emplace(port, std::move(open));
    return SerialResult::Ok;
}

SerialResult QtSerialLibrary::sio_close(int port) {
    // erase returns how many entries it removed, so closing a port that is not open, or closing it
    // twice, gives BadPort and does no harm.
    return m_ports.erase(port) ? SerialResult::Ok : SerialResult::BadPort;
}

SerialResult QtSerialLibrary::sio_ioctl(int port, int speedCode, int mode) {
    OpenPort* open = find(port);
    if (!open)
        return SerialResult::BadPort;
    if (open->comm.isGone())
        return SerialResult::Gone;
    // Both codes are decoded before the device is touched, so an invalid one leaves the line
    // settings as they were.
    const std::optional<std::int32_t> rate = RateOfSpeedCode(speedCode);
    if (!rate)
        return SerialResult::BadParameter;
    const std::optional<ModeWord> word = decodeModeWord(mode);
    if (!word)
        return SerialResult::BadParameter;
    const auto parity = word->parity == Parity::Odd    ? WinCommPort::Parity::Odd
                        : word->parity == Parity::Even ? WinCommPort::Parity::Even
                                                       : WinCommPort::Parity::None;
    const auto stop = word->twoStopBits ? WinCommPort::StopBits::Two : WinCommPort::StopBits::One;
    if (const auto why = open->comm.setLine(*rate, word->dataBits, parity, stop)) {
        qCDebug(lcBackend) << "COM" << port << "line settings refused:" << *why;
        return SerialResult::Refused;
    }
    return SerialResult::Ok;
}

SerialResult QtSerialLibrary::sio_flowctrl(int port, int mode) {
    OpenPort* open = find(port);
    if (!open)
        return SerialResult::BadPort;
    if (open->comm.isGone())
        return SerialResult::Gone;
    if (!flowMaskValid(mode))
        return SerialResult::BadParameter;
    // Either hardware bit is enough, and hardware wins over software: CTS_FLOW together with
    // SW_FLOW selects Hardware.
    const auto flow = (mode & (CTS_FLOW | RTS_FLOW)) ? WinCommPort::Flow::Hardware
                      : (mode & SW_FLOW)             ? WinCommPort::Flow::Software
                                                     : WinCommPort::Flow::None;
    return open->comm.setFlow(flow) ? SerialResult::Refused : SerialResult::Ok;
}

SerialResult QtSerialLibrary::sio_DTR(int port, int mode) {
    OpenPort* open = find(port);
    if (!open)
        return SerialResult::BadPort;
    if (open->comm.isGone())
        return SerialResult::Gone;
    return open->comm.setDtr(mode != 0) ? SerialResult::Refused : SerialResult::Ok;
}

// cComm::ApplyLineSettings calls this only while hardware flow control is off.
SerialResult QtSerialLibrary::sio_RTS(int port, int mode) {
    OpenPort* open = find(port);
    if (!open)
        return SerialResult::BadPort;
    if (open->comm.isGone())
        return SerialResult::Gone;
    return open->comm.setRts(mode != 0) ? SerialResult::Refused : SerialResult::Ok;
}

long QtSerialLibrary::sio_getbaud(int port) {
    const OpenPort* open = find(port);
    // A lost device gives 0 like a port that is not open; cComm takes 0 as an unknown rate and
    // falls back to its minimum timeouts.
    return open && !open->comm.isGone() ? open->comm.baud() : 0;
}

SerialResult QtSerialLibrary::sio_SetWriteTimeouts(int port, std::uint32_t totalTimeoutMs) {
    OpenPort* open = find(port);
    if (!open)
        return SerialResult::BadPort;
    // The lost state is not checked here or in the getter, so the save and restore around a write
    // in cComm::SendData also work after the device has gone.
    open->comm.setWriteTimeoutMs(totalTimeoutMs);
    return SerialResult::Ok;
}

SerialResult QtSerialLibrary::sio_GetWriteTimeouts(int port, std::uint32_t& totalTimeoutMs) {
    const OpenPort* open = find(port);
    if (!open)
        return SerialResult::BadPort;
    // On BadPort the output argument is left untouched, so the caller must give it a value first.
    totalTimeoutMs = open->comm.writeTimeoutMs();
    return SerialResult::Ok;
}

int QtSerialLibrary::sio_read(int port, char* buffer, int length) {
    OpenPort* open = find(port);
    if (!open)
        return countOf(SerialResult::BadPort);
    if (length <= 0 || !buffer)
        return 0;
    // There is no check for a lost device before the read: the read itself reports it by a
    // negative count, which becomes Gone. A result of 0 only means that no bytes were there, and
    // cComm::pollStep keeps polling.
    const int n = open->comm.read(buffer, length);
    return n < 0 ? countOf(SerialResult::Gone) : n;
}

int QtSerialLibrary::sio_write(int port, const char* buffer, int length) {
    OpenPort* open = find(port);
    if (!open)
        return countOf(SerialResult::BadPort);
    // This comes before the length check, so even an empty write to a lost device gives Gone,
    // whereas an empty read gives 0.
    if (open->comm.isGone())
        return countOf(SerialResult::Gone);
    if (length <= 0 || !buffer)
        return 0;
    // A count below length is passed on unchanged; only a negative one is turned into Gone.
    const int n = open->comm.write(buffer, length);
    return n < 0 ? countOf(SerialResult::Gone) : n;
}
