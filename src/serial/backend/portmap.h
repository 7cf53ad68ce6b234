#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Port numbers 1..100 (COM1..COM100) to serial devices.
// On Windows port n is the system's COMn. Elsewhere port n is the n-th entry of a device list:
// MK64D_SERIAL_PORTS (paths separated by ':', the first is COM1) when it is set and not empty,
// else the system's serial ports in a stable order (ttyS, ttyUSB, ttyACM, then others; each by
// number). The list is taken once, so a port number keeps its device for the whole run.
class PortMap {
public:
    static constexpr int FirstPort = 1;
    static constexpr int LastPort = 100;
    static constexpr const char* EnvironmentVariable = "MK64D_SERIAL_PORTS";

    PortMap() = default;
    explicit PortMap(QStringList devices) : m_devices(std::move(devices)) {}

    // The map of this machine: environment override or the system's serial ports.
    static PortMap fromSystem();
    // The same rule on given inputs: `override` is the variable's value (nullopt when unset).
    static PortMap fromSources(const std::optional<QString>& override,
                               const QStringList& systemPorts);
    // System port paths in the stable order described above.
    static QStringList orderedSystemPorts(QStringList paths);

    // The device path of a port number, or an empty text when the number names no device.
    QString devicePath(int port) const;
    // The devices in port order (Windows: empty, every COMn is named by rule).
    const QStringList& devices() const { return m_devices; }

private:
    QStringList m_devices;
};
