/*
 * Finds out whether several units seen on one port and rate are really one device, and folds them
 * into one entry if so. A check asks the units one after the other for their random number and
 * stops at the first that differs or does not answer. The fold groups the modules found, runs a
 * check for each group of two or more in a local event loop, and then filters the list by the
 * outcomes. It opens the ports anew, so whoever used them before must have closed them.
 */
#include "companion/samedevice.h"

#include "client/porttransport.h"
#include "device/registermap.h"

#include <QEventLoop>

#include <map>

SameDeviceCheck::SameDeviceCheck(std::unique_ptr<Transport> transport, std::vector<int> addresses,
                                 LineSettings line, int answerMs, TimerFactory& timers,
                                 PreciseTimers& precise, QObject* parent)
    : QObject(parent), m_transport(std::move(transport)),
      m_master(std::make_unique<ModbusMaster>(*m_transport, timers, precise,
                                              MasterSettings{answerMs, 1})),
      m_opener(std::make_unique<TransportOpener>(*m_transport, timers)),
      m_addresses(std::move(addresses)), m_line(line) {
    connect(m_master.get(), &ModbusMaster::finished, this, &SameDeviceCheck::onResult);
    connect(m_opener.get(), &TransportOpener::opened, this, &SameDeviceCheck::next);
    connect(m_opener.get(), &TransportOpener::failed, this, [this] {
        m_shared.reset();
        finish();
    });
}

// The master uses the transport by reference and is destroyed first, so closing cannot bring
// another result.
SameDeviceCheck::~SameDeviceCheck() {
    m_master.reset();
    m_transport->close();
}

void SameDeviceCheck::start() {
    // A single unit has nothing to be compared with, so the number stays unset and the unit is
    // listed as found.
    if (m_addresses.size() < 2) {
        finish();
        return;
    }
    m_transport->setLine(m_line);
    m_opener->start();
}

void SameDeviceCheck::next() {
    if (m_next >= m_addresses.size()) {
        finish();
        return;
    }
    m_master->send(MasterRequest::readRegisters(std::uint8_t(m_addresses[m_next]), RegRandomId, 1));
}

void SameDeviceCheck::onResult(const MasterResult& result) {
    if (m_done)
        return;
    // The first unit sets the number and each later one must match it. Answers 77, 77, 80 end at
    // the third unit with no shared number; 77, 77, 77 leave 77 once next() runs out of units.
    const bool same = result.outcome == RequestOutcome::Answered && result.values.size() == 1 &&
                      (m_next == 0 || m_shared == result.values.front());
    if (!same) {
        // Units that answer differently, or not at all now, are told apart as they were found.
        m_shared.reset();
        finish();
        return;
    }
    m_shared = result.values.front();
    ++m_next;
    next();
}

void SameDeviceCheck::finish() {
    if (m_done)
        return;
    // Set first, so that a signal from cancelling or closing cannot emit finished() a second time.
    // The shared number must be final by now, as listeners may read it at once.
    m_done = true;
    m_opener->cancel();
    m_transport->close();
    emit finished();
}

namespace {

// Joins runs of three or more with a dash: 1,2,3,5,7,8 becomes "1-3,5,7,8". Only neighbours in the
// list are compared, so units in falling order are written singly.
QString unitList(const std::vector<int>& units) {
    QStringList parts;
    for (std::size_t i = 0; i < units.size();) {
        std::size_t j = i;
        while (j + 1 < units.size() && units[j + 1] == units[j] + 1)
            ++j;
        parts << (j > i + 1    ? QString("%1-%2").arg(units[i]).arg(units[j])
                  : j == i + 1 ? QString("%1,%2").arg(units[i]).arg(units[j])
                               : QString::number(units[i]));
        i = j + 1;
    }
    return parts.join(',');
}

} // namespace

SameDeviceFold foldSameDevices(std::vector<FoundModule> found, const LineSettings& line,
                               int answerMs, TimerFactory& timers, PreciseTimers& precise) {
    // The units found at each port and rate, in the order found.
    std::map<std::pair<QString, int>, std::vector<int>> groups;
    for (const auto& m : found)
        groups[{m.port, m.baud}].push_back(m.address);
    struct Check {
        QString port;
        int baud;
        std::vector<int> units;
        std::unique_ptr<SameDeviceCheck> check;
    };
    std::vector<Check> checks;
    for (const auto& [key, units] : groups) {
        if (units.size() < 2)
            continue;
        // A group whose transport cannot be made is not checked, and its modules all stay in the
        // list.
        auto transport = makeTransport(key.first, line);
        if (!transport)
            continue;
        // The check must talk at the rate where the units were found, not at the one in the
        // options.
        LineSettings at = line;
        at.baud = key.second;
        checks.push_back({key.first, key.second, units,
                          std::make_unique<SameDeviceCheck>(std::move(*transport), units, at,
                                                            answerMs, timers, precise)});
    }
    QEventLoop loop;
    // Counted in full before any check starts, since a check may finish inside start(). If all do,
    // quit() comes before the loop runs and would have no effect, so exec() is then skipped.
    int running = int(checks.size());
    for (auto& c : checks)
        QObject::connect(c.check.get(), &SameDeviceCheck::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
    for (auto& c : checks)
        c.check->start();
    if (running > 0)
        loop.exec();

    SameDeviceFold fold;
    for (const auto& m : found) {
        const auto c = std::find_if(checks.begin(), checks.end(), [&](const Check& c) {
            return c.port == m.port && c.baud == m.baud && c.check->shared();
        });
        // Of a group proven to be one device only the first unit found is kept: units 1, 2 and 3
        // with a shared number leave unit 1. Groups without a shared number match no check and
        // pass whole.
        if (c != checks.end() && c->units.front() != m.address)
            continue;
        fold.found.push_back(m);
    }
    for (const auto& c : checks)
        if (c.check->shared())
            fold.notes << QString("%1: units %2 all answer with the same random number %3: one "
                                  "device that answers every unit; listed once, at unit %4")
                              .arg(c.port, unitList(c.units))
                              .arg(*c.check->shared())
                              .arg(c.units.front());
    return fold;
}
