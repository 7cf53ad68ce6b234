#pragma once

#include "serial/backend/portmap.h"
#include "serial/seriallibrary.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

class QSerialPort;

// The serial library on QSerialPort. Ports open exclusively, reads never block, writes wait at
// most the port's total write timeout. Received bytes wait in a bounded input queue; a port
// whose device went away hands out what had come in, then reads give Gone. Runs on the thread of
// the event loop that serves the ports.
class QtSerialLibrary final : public SerialLibrary {
public:
    explicit QtSerialLibrary(PortMap map = PortMap::fromSystem());
    ~QtSerialLibrary() override;
    QtSerialLibrary(const QtSerialLibrary&) = delete;
    QtSerialLibrary& operator=(const QtSerialLibrary&) = delete;

    const PortMap& portMap() const { return m_map; }

    SerialResult sio_open(int port) override;
    SerialResult sio_close(int port) override;
    SerialResult sio_ioctl(int port, int speedCode, int mode) override;
    SerialResult sio_flowctrl(int port, int mode) override;
    SerialResult sio_DTR(int port, int mode) override;
    SerialResult sio_RTS(int port, int mode) override;
    long sio_getbaud(int port) override;
    SerialResult sio_SetWriteTimeouts(int port, std::uint32_t totalTimeoutMs) override;
    SerialResult sio_GetWriteTimeouts(int port, std::uint32_t& totalTimeoutMs) override;
    int sio_read(int port, char* buffer, int length) override;
    int sio_write(int port, const char* buffer, int length) override;

    // Whether an open port's device is a pseudo-terminal (false when not open).
    bool isPseudoTerminal(int port) const;
    // Whether an open port's device has gone away since it was opened.
    bool isGone(int port) const;
    // Bytes of an open port dropped because its input queue was full, and bytes queued now.
    std::uint64_t droppedBytes(int port) const;
    int queuedBytes(int port) const;

    // Reads hand out bytes from a queue of InputQueueBytes, filled as they come in; the age is
    // taken from when they came in.
    std::uint32_t lastReadAgeMs(int port) const override;

    // Whether a refused call counts as done: only on a pseudo-terminal, and only when the system
    // error is the one a pty gives for what it lacks (no modem lines: ENOTTY; no parity: EINVAL).
    static bool refusalIsDone(bool pseudoTerminal, const QString& errorText, int lackingError);

private:
    struct OpenPort;
    OpenPort* find(int port) const;
    static bool toleratedOnPty(const OpenPort& open, int lackingError);

    PortMap m_map;
    std::map<int, std::unique_ptr<OpenPort>> m_ports;
};
