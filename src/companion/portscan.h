#pragma once

#include "master/linesettings.h"
#include "master/modbusmaster.h"
#include "master/transport.h"
#include "master/transportopener.h"

#include <QObject>

#include <memory>
#include <vector>

class PreciseTimers;
class TimerFactory;

// A module found by a scan: where, at which rate, at which station address.
struct FoundModule {
    QString port;
    QString device;
    int baud = 0;
    int address = 0;
};

// Probes one port at each rate and station address in turn with a read of the station address
// register; a rate and address count only when a reply with a good CRC answers that very probe.
// The probe alternates between two forms (one register, or five from register 0) whose replies
// differ in length, so that a late reply to one step is never taken for the next one's.
class PortScan : public QObject {
    Q_OBJECT
public:
    PortScan(QString port, std::unique_ptr<Transport> transport, std::vector<int> rates,
             std::vector<int> addresses, LineSettings line, int answerMs, TimerFactory& timers,
             PreciseTimers& precise, QObject* parent = nullptr);
    ~PortScan() override;

    void start();
    bool done() const { return m_done; }
    const std::vector<FoundModule>& found() const { return m_found; }
    // Why the scan ended early (the port did not open or vanished); empty otherwise.
    const QString& failure() const { return m_failure; }
    const QString& port() const { return m_port; }

signals:
    void probing(const QString& port, int baud, int address);
    void finished();

private:
    void next();
    void onResult(const MasterResult& result);
    void finish(const QString& failure);

    QString m_port;
    std::unique_ptr<Transport> m_transport;
    std::unique_ptr<ModbusMaster> m_master;
    std::unique_ptr<TransportOpener> m_opener;
    std::vector<int> m_rates;
    std::vector<int> m_addresses;
    LineSettings m_line;
    std::size_t m_rate = 0;
    std::size_t m_address = 0;
    int m_step = 0;
    bool m_longProbe = false;
    bool m_done = false;
    std::vector<FoundModule> m_found;
    QString m_failure;
};
