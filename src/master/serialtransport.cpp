#include "master/serialtransport.h"

#include "platform/ptyhandle.h"

namespace {

// A module's reply is a few bytes; anything beyond this unread is a flood, not a frame.
constexpr qint64 kReadBufferBytes = 64 * 1024;

QSerialPort::StopBits toQt(LineSettings::StopBits bits) {
    switch (bits) {
    case LineSettings::StopBits::One:
        return QSerialPort::OneStop;
    case LineSettings::StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    case LineSettings::StopBits::Two:
        return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

QSerialPort::Parity toQt(LineSettings::Parity parity) {
    switch (parity) {
    case LineSettings::Parity::None:
        return QSerialPort::NoParity;
    case LineSettings::Parity::Odd:
        return QSerialPort::OddParity;
    case LineSettings::Parity::Even:
        return QSerialPort::EvenParity;
    }
    return QSerialPort::NoParity;
}

} // namespace

SerialTransport::SerialTransport(QString device, LineSettings line, QObject* parent)
    : RtuLineTransport(parent), m_device(std::move(device)), m_line(line) {
    m_port.setPortName(m_device);
    m_port.setReadBufferSize(kReadBufferBytes);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialTransport::tellArrival);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialTransport::onError);
}

SerialTransport::~SerialTransport() {
    close();
}

void SerialTransport::open() {
    // Opening a device file does not wait (the port opens it non-blocking): the outcome is
    // known at once and told from the event loop.
    const auto failure = openNow();
    m_outcome.tell([this, failure] {
        if (failure)
            emit openFailed(*failure);
        else if (m_port.isOpen())
            emit opened();
    });
}

std::optional<QString> SerialTransport::openNow() {
    m_gone = false;
    if (m_port.isOpen())
        m_port.close();
    if (!m_port.open(QIODevice::ReadWrite))
        return m_device + ": " + m_port.errorString();
    if (const auto why = apply()) {
        m_port.close();
        return why;
    }
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // Refused on a pseudo-terminal, which has no modem lines; RS-485 adapters want them up.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clearError();
    // A late reply to an earlier exchange may sit in the driver: it is no answer of ours.
    m_port.clear(QSerialPort::AllDirections);
    return std::nullopt;
}

void SerialTransport::close() {
    m_outcome.giveUp();
    if (m_port.isOpen())
        m_port.close();
}

std::optional<QString> SerialTransport::apply() {
    // A pseudo-terminal may refuse parity; it carries no parity bit anyway.
    const bool parityTaken =
        m_port.setParity(toQt(m_line.parity)) || handleIsPseudoTerminal(qintptr(m_port.handle()));
    if (!m_port.setBaudRate(m_line.baud) || !m_port.setDataBits(QSerialPort::Data8) ||
        !parityTaken || !m_port.setStopBits(toQt(m_line.stopBits)))
        return m_device + ": cannot set the line to " + QString::number(m_line.baud) +
               " bit/s: " + m_port.errorString();
    return std::nullopt;
}

std::optional<QString> SerialTransport::setLine(const LineSettings& line) {
    m_line = line;
    if (!m_port.isOpen())
        return std::nullopt;
    return apply();
}

bool SerialTransport::writeFrame(const ByteFrame& bytes) {
    if (!m_port.isOpen() || m_gone)
        return false;
    const auto data = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<qsizetype>(bytes.size()));
    if (m_port.write(data) != data.size())
        return false;
    // Straight to the driver, not at the next pass of the event loop: the master times the
    // silence between frames from here.
    m_port.flush();
    return true;
}

ByteFrame SerialTransport::takeBytes() {
    // A port closed after it went away has nothing to read (and Qt would warn).
    if (!m_port.isOpen())
        return {};
    const QByteArray data = m_port.readAll();
    return ByteFrame(data.begin(), data.end());
}

void SerialTransport::discardInput() {
    if (!m_port.isOpen())
        return;
    m_port.readAll();
    m_port.clear(QSerialPort::Input);
}

void SerialTransport::onError(QSerialPort::SerialPortError error) {
    // Only a device that went away ends the road; refused modem-line calls do not.
    if (error != QSerialPort::ResourceError && error != QSerialPort::DeviceNotFoundError &&
        error != QSerialPort::ReadError && error != QSerialPort::WriteError)
        return;
    if (m_gone || !m_port.isOpen())
        return;
    m_gone = true;
    const QString reason = m_device + ": " + m_port.errorString();
    // The read notifier of a vanished device fires without end: close it once control is back
    // in the event loop.
    QMetaObject::invokeMethod(
        this, [this] { m_port.close(); }, Qt::QueuedConnection);
    emit gone(reason);
}
