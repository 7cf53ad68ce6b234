#pragma once

#include "companion/portscan.h"

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class PreciseTimers;
class TimerFactory;

// Reads the random number of each unit found on one port at one rate. A Modbus TCP server that
// ignores the unit id answers every unit with one device's registers: when every unit answers
// with the same random number, they are one device.
class SameDeviceCheck : public QObject {
    Q_OBJECT
public:
    SameDeviceCheck(std::unique_ptr<Transport> transport, std::vector<int> addresses,
                    LineSettings line, int answerMs, TimerFactory& timers, PreciseTimers& precise,
                    QObject* parent = nullptr);
    ~SameDeviceCheck() override;

    void start();
    // The random number every unit answered with; nullopt when one did not answer or two
    // differ.
    const std::optional<std::uint16_t>& shared() const { return m_shared; }

signals:
    void finished();

private:
    void next();
    void onResult(const MasterResult& result);
    void finish();

    std::unique_ptr<Transport> m_transport;
    std::unique_ptr<ModbusMaster> m_master;
    std::unique_ptr<TransportOpener> m_opener;
    std::vector<int> m_addresses;
    LineSettings m_line;
    std::size_t m_next = 0;
    std::optional<std::uint16_t> m_shared;
    bool m_done = false;
};

struct SameDeviceFold {
    std::vector<FoundModule> found; // each device once, at the first unit it answered
    QStringList notes;              // one line for each device found at several units
};

// Checks every port and rate at which more than one unit was found, side by side, and lists a
// device that answered at every unit once.
SameDeviceFold foldSameDevices(std::vector<FoundModule> found, const LineSettings& line,
                               int answerMs, TimerFactory& timers, PreciseTimers& precise);
