/*
 * Walks one port through its rates and addresses, one request at a time, driven by signals.
 * Opening the transport leads to the first probe, and each result moves the position on and sends
 * the next, until the list is used up or the port goes. Every ending passes through finish(),
 * which closes the transport and signals once.
 */
#include "companion/portscan.h"

#include "device/registermap.h"

namespace {
// The registers 0 to 4, which the module answers together (station address at 1).
constexpr std::uint16_t kLongProbeCount = 5;
} // namespace

PortScan::PortScan(QString port, std::unique_ptr<Transport> transport, std::vector<int> rates,
                   std::vector<int> addresses, LineSettings line, int answerMs,
                   TimerFactory& timers, PreciseTimers& precise, QObject* parent)
    : QObject(parent), m_port(std::move(port)), m_transport(std::move(transport)),
      m_master(std::make_unique<ModbusMaster>(*m_transport, timers, precise,
                                              MasterSettings{answerMs, 0})),
      m_opener(std::make_unique<TransportOpener>(*m_transport, timers)), m_rates(std::move(rates)),
      m_addresses(std::move(addresses)), m_line(line) {
    connect(m_master.get(), &ModbusMaster::finished, this, &PortScan::onResult);
    connect(m_opener.get(), &TransportOpener::opened, this, &PortScan::next);
    connect(m_opener.get(), &TransportOpener::failed, this, &PortScan::finish);
}

// The master works on the transport by reference, so it goes before the transport is closed and
// can deliver no result from the closing.
PortScan::~PortScan() {
    m_master.reset();
    m_transport->close();
}

void PortScan::start() {
    // With nothing to probe, finished() is emitted inside start(), so callers must connect before
    // calling it.
    if (m_rates.empty() || m_addresses.empty()) {
        finish({});
        return;
    }
    m_line.baud = m_rates.front();
    m_transport->setLine(m_line);
    m_opener->start();
}

// Addresses turn fastest: rates 9600,19200 with addresses 1,2 give 9600/1, 9600/2, 19200/1,
// 19200/2.
void PortScan::next() {
    if (m_address >= m_addresses.size()) {
        m_address = 0;
        ++m_rate;
    }
    if (m_rate >= m_rates.size()) {
        finish({});
        return;
    }
    if (m_line.baud != m_rates[m_rate]) {
        m_line.baud = m_rates[m_rate];
        if (const auto why = m_transport->setLine(m_line)) {
            // This rate cannot be set here: go on with the next one.
            m_address = m_addresses.size();
            next();
            return;
        }
    }
    const int address = m_addresses[m_address];
    emit probing(m_port, m_line.baud, address);
    // Steps 0, 2, 4 use the short form and 1, 3, 5 the long one. The choice is kept until the
    // reply, since it decides where onResult() finds the station address.
    m_longProbe = (m_step++ % 2) == 1;
    const auto probe =
        m_longProbe ? MasterRequest::readRegisters(std::uint8_t(address), 0, kLongProbeCount)
                    : MasterRequest::readRegisters(std::uint8_t(address), RegStationAddress, 1);
    m_master->send(probe);
}

void PortScan::onResult(const MasterResult& result) {
    if (m_done)
        return;
    if (result.outcome == RequestOutcome::PortGone) {
        finish(result.detail);
        return;
    }
    if (result.outcome == RequestOutcome::Answered) {
        const std::uint16_t station = m_longProbe ? result.values.at(1) : result.values.at(0);
        const int asked = m_addresses[m_address];
        // A broadcast probe learns the address from the register.
        m_found.push_back({m_port, m_transport->name(), m_line.baud, asked ? asked : station});
    }
    ++m_address;
    next();
}

void PortScan::finish(const QString& failure) {
    if (m_done)
        return;
    // Set before cancelling and closing, so that a signal caused by either finds the scan done and
    // cannot finish it twice.
    m_done = true;
    m_failure = failure;
    m_opener->cancel();
    m_transport->close();
    emit finished();
}
