#include "serial/backend/qtseriallibrary.h"

#include "platform/ptyhandle.h"
#include "serial/global.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace {

Q_LOGGING_CATEGORY(lcBackend, "mk64d.serial", QtWarningMsg)

std::int64_t monotonicNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

struct QtSerialLibrary::OpenPort {
    QSerialPort serial;
    QString canonicalPath;
    bool pty = false;
    bool gone = false;
    std::uint32_t writeTimeoutMs = 0; // 0: a write hands its bytes over without waiting
    // The input queue: what came in from the device and waits for sio_read, at most
    // InputQueueBytes; beyond that bytes are dropped and counted, as a full driver queue does.
    QByteArray input;
    std::uint64_t dropped = 0;
    std::int64_t lastArrivalNs = 0;     // the newest byte in `input` came in
    std::int64_t lastReadArrivalNs = 0; // the newest byte the latest sio_read handed out

    // Moves what the device has delivered into the input queue, stamped now.
    void takeIn() {
        const qint64 available = serial.bytesAvailable();
        if (available <= 0)
            return;
        const QByteArray data = serial.read(available);
        const qsizetype room = InputQueueBytes - input.size();
        const qsizetype kept = std::clamp<qsizetype>(room, 0, data.size());
        input.append(data.constData(), kept);
        dropped += static_cast<std::uint64_t>(data.size() - kept);
        if (!data.isEmpty())
            lastArrivalNs = monotonicNs();
    }
};

QtSerialLibrary::QtSerialLibrary(PortMap map) : m_map(std::move(map)) {}

QtSerialLibrary::~QtSerialLibrary() = default;

QtSerialLibrary::OpenPort* QtSerialLibrary::find(int port) const {
    const auto it = m_ports.find(port);
    return it == m_ports.end() ? nullptr : it->second.get();
}

bool QtSerialLibrary::refusalIsDone(bool pseudoTerminal, const QString& errorText,
                                    int lackingError) {
    // QSerialPort words its errors with qt_error_string, in the user's locale.
    return pseudoTerminal && errorText == qt_error_string(lackingError);
}

bool QtSerialLibrary::toleratedOnPty(const OpenPort& open, int lackingError) {
    return refusalIsDone(open.pty, open.serial.errorString(), lackingError);
}

bool QtSerialLibrary::isPseudoTerminal(int port) const {
    const OpenPort* open = find(port);
    return open && open->pty;
}

bool QtSerialLibrary::isGone(int port) const {
    const OpenPort* open = find(port);
    return open && open->gone;
}

std::uint64_t QtSerialLibrary::droppedBytes(int port) const {
    const OpenPort* open = find(port);
    return open ? open->dropped : 0;
}

int QtSerialLibrary::queuedBytes(int port) const {
    const OpenPort* open = find(port);
    return open ? static_cast<int>(open->input.size()) : 0;
}

std::uint32_t QtSerialLibrary::lastReadAgeMs(int port) const {
    const OpenPort* open = find(port);
    if (!open)
        return 0;
    // Whole ms, rounded down: the channel's silence then never counts more than has passed,
    // however its own ms clock is phased against this one.
    const std::int64_t ageNs = monotonicNs() - open->lastReadArrivalNs;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ageNs / 1000000, 0, INT_MAX));
}

SerialResult QtSerialLibrary::sio_open(int port) {
    const QString path = m_map.devicePath(port);
    if (path.isEmpty())
        return SerialResult::BadPort;
    if (find(port))
        return SerialResult::Refused;
    // The same device under another name (a symlink) is held as well.
    QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = path;
    for (const auto& [number, held] : m_ports) {
        if (held->canonicalPath == canonical)
            return SerialResult::Refused;
    }

    auto open = std::make_unique<OpenPort>();
    open->canonicalPath = canonical;
    open->serial.setPortName(path);
    OpenPort* raw = open.get();
    QObject::connect(&raw->serial, &QSerialPort::errorOccurred, &raw->serial,
                     [raw, port](QSerialPort::SerialPortError error) {
                         // waitForReadyRead(0) reports a timeout on every quiet poll: that is no
                         // error here.
                         if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
                             return;
                         qCDebug(lcBackend) << "COM" << port << error << raw->serial.errorString();
                         const bool deviceLost = error == QSerialPort::ResourceError ||
                                                 error == QSerialPort::ReadError ||
                                                 error == QSerialPort::WriteError;
                         if (!deviceLost || raw->gone || !raw->serial.isOpen())
                             return;
                         // The read notifier of a vanished device fires without end: close the
                         // device once control is back in the event loop, keeping what had already
                         // arrived.
                         raw->gone = true;
                         QMetaObject::invokeMethod(
                             &raw->serial,
                             [raw] {
                                 raw->takeIn();
                                 raw->serial.close();
                             },
                             Qt::QueuedConnection);
                     });
    // Bytes leave QSerialPort's own buffer as soon as they come in, stamped with their arrival;
    // its buffer is bounded too, for the moments the event loop does not run.
    raw->serial.setReadBufferSize(InputQueueBytes);
    QObject::connect(&raw->serial, &QSerialPort::readyRead, &raw->serial, [raw] { raw->takeIn(); });
    if (!raw->serial.open(QIODevice::ReadWrite)) {
        qCDebug(lcBackend) << "COM" << port << path << "not opened:" << raw->serial.errorString();
        return SerialResult::Refused;
    }
    raw->pty = handleIsPseudoTerminal(qintptr(raw->serial.handle()));
    m_ports.emplace(port, std::move(open));
    return SerialResult::Ok;
}

SerialResult QtSerialLibrary::sio_close(int port) {
    return m_ports.erase(port) ? SerialResult::Ok : SerialResult::BadPort;
}

SerialResult QtSerialLibrary::sio_ioctl(int port, int speedCode, int mode) {
    OpenPort* open = find(port);
    if (!open)
        return SerialResult::BadPort;
    if (open->gone)
        return SerialResult::Gone;
    const std::optional<std::int32_t> rate = RateOfSpeedCode(speedCode);
    if (!rate)
        return SerialResult::BadParameter;
    const std::optional<ModeWord> word = decodeModeWord(mode);
    if (!word)
        return SerialResult::BadParameter;
    const auto dataBits = static_cast<QSerialPort::DataBits>(word->dataBits);
    const auto stopBits = word->twoStopBits ? QSerialPort::TwoStop : QSerialPort::OneStop;
    const QSerialPort::Parity parity = word->parity == Parity::Odd    ? QSerialPort::OddParity
                                       : word->parity == Parity::Even ? QSerialPort::EvenParity
                                                                      : QSerialPort::NoParity;

    QSerialPort& serial = open->serial;
    bool done = serial.setBaudRate(*rate) && serial.setDataBits(dataBits);
    if (done) {
        // A pseudo-terminal carries 8 bits without parity and may refuse parity with EINVAL.
        done = serial.setParity(parity) ||
               (parity != QSerialPort::NoParity && toleratedOnPty(*open, EINVAL));
    }
    done = done && serial.setStopBits(stopBits);
    if (!done)
        qCDebug(lcBackend) << "COM" << port << "line settings refused:" << serial.errorString();
    serial.clearError();
    return done ? SerialResult::Ok : SerialResult::Refused;
}

SerialResult QtSerialLibrary::sio_flowctrl(int port, int mode) {
    OpenPort* open = find(port);
    if (!open)
        return SerialResult::BadPort;
    if (open->gone)
        return SerialResult::Gone;
    if (!flowMaskValid(mode))
        return SerialResult::BadParameter;
    const bool hardware = mode & (CTS_FLOW | RTS_FLOW);
    const bool software = mode & SW_FLOW;
    const auto flow = hardware   ? QSerialPort::HardwareControl
                      : software ? QSerialPort::SoftwareControl
                                 : QSerialPort::NoFlowControl;
    const bool done = open->serial.setFlowControl(flow);
    open->serial.clearError();
    return done ? SerialResult::Ok : SerialResult::Refused;
}

SerialResult QtSerialLibrary::sio_DTR(int port, int mode) {
    OpenPort* open = find(port);
    if (!open)
        return SerialResult::BadPort;
    if (open->gone)
        return SerialResult::Gone;
    // A pseudo-terminal has no modem lines: the ioctl fails with ENOTTY there.
    const bool done = open->serial.setDataTerminalReady(mode != 0) || toleratedOnPty(*open, ENOTTY);
    open->serial.clearError();
    return done ? SerialResult::Ok : SerialResult::Refused;
}

SerialResult QtSerialLibrary::sio_RTS(int port, int mode) {
    OpenPort* open = find(port);
    if (!open)
        return SerialResult::BadPort;
    if (open->gone)
        return SerialResult::Gone;
    const bool done = open->serial.setRequestToSend(mode != 0) || toleratedOnPty(*open, ENOTTY);
    open->serial.clearError();
    return done ? SerialResult::Ok : SerialResult::Refused;
}

long QtSerialLibrary::sio_getbaud(int port) {
    const OpenPort* open = find(port);
    return open ? open->serial.baudRate() : 0;
}

SerialResult QtSerialLibrary::sio_SetWriteTimeouts(int port, std::uint32_t totalTimeoutMs) {
    OpenPort* open = find(port);
    if (!open)
        return SerialResult::BadPort;
    open->writeTimeoutMs = totalTimeoutMs;
    return SerialResult::Ok;
}

SerialResult QtSerialLibrary::sio_GetWriteTimeouts(int port, std::uint32_t& totalTimeoutMs) {
    const OpenPort* open = find(port);
    if (!open)
        return SerialResult::BadPort;
    totalTimeoutMs = open->writeTimeoutMs;
    return SerialResult::Ok;
}

int QtSerialLibrary::sio_read(int port, char* buffer, int length) {
    OpenPort* open = find(port);
    if (!open)
        return countOf(SerialResult::BadPort);
    if (length <= 0 || !buffer)
        return 0;
    QSerialPort& serial = open->serial;
    if (serial.isOpen()) {
        // Take in what the driver holds now, without waiting for more.
        if (!open->gone && open->input.size() < length)
            serial.waitForReadyRead(0);
        open->takeIn();
    }
    if (open->input.isEmpty())
        return open->gone ? countOf(SerialResult::Gone) : 0;
    // What had arrived before a device went away is still handed out first.
    const int n = static_cast<int>(std::min<qsizetype>(length, open->input.size()));
    std::memcpy(buffer, open->input.constData(), static_cast<size_t>(n));
    open->input.remove(0, n);
    open->lastReadArrivalNs = open->lastArrivalNs;
    return n;
}

int QtSerialLibrary::sio_write(int port, const char* buffer, int length) {
    OpenPort* open = find(port);
    if (!open)
        return countOf(SerialResult::BadPort);
    if (open->gone || !open->serial.isOpen())
        return countOf(SerialResult::Gone);
    if (length <= 0 || !buffer)
        return 0;
    QSerialPort& serial = open->serial;
    if (serial.write(buffer, length) != length)
        return countOf(SerialResult::Refused);
    const int boundMs = static_cast<int>(std::min<std::uint32_t>(open->writeTimeoutMs, INT_MAX));
    const QDeadlineTimer deadline(boundMs);
    // Bytes still queued at the deadline stay queued and leave as the line drains.
    do {
        if (!serial.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            break;
    } while (serial.bytesToWrite() > 0 && !deadline.hasExpired());
    if (open->gone)
        return countOf(SerialResult::Gone);
    return length - static_cast<int>(std::min<qint64>(length, serial.bytesToWrite()));
}
