#pragma once

#include "master/masterresult.h"
#include "master/portreopener.h"
#include "master/registernames.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class ModbusMaster;
class Timer;
class TimerFactory;

// One reading of the registers a loop watches: their values, or why there are none.
struct Reading {
    int number = 0;        // 1, 2, ...
    std::int64_t atMs = 0; // when its first request went out, after the loop's start
    bool ok = false;
    std::vector<std::pair<const RegisterName*, std::uint16_t>> values; // in the order asked
    MasterResult failure; // when !ok: the first request that failed
};

// Reads registers again and again through a master: a reading every `intervalMs` from the
// start of the one before (at once when a reading took longer; back to back at 0), `count`
// readings (0: until stopped). A time-out or bad frame is a reading of its own and the loop
// goes on; a vanished port ends it, unless the loop reopens it: then the port is opened again
// after the waits of the back-off, every reading due meanwhile is a missing one (port gone, with
// the reason), and the readings go on at their times once it is open (at 0, a missing reading
// for each open that failed).
class ReadingLoop : public QObject {
    Q_OBJECT
public:
    ReadingLoop(ModbusMaster& master, std::uint8_t address,
                std::vector<const RegisterName*> registers, int intervalMs, int count, Clock& clock,
                TimerFactory& timers, QObject* parent = nullptr);
    ~ReadingLoop() override;

    // Reopen a lost port with this back-off (nullopt: a lost port ends the loop, the default).
    void setReopen(std::optional<ReopenBackoff> backoff);
    void start();
    // Ends after the request in progress, which is not reported.
    void stop();
    bool running() const { return m_running; }
    const std::vector<const RegisterName*>& registers() const { return m_registers; }
    int readings() const { return m_readings; }
    int failures() const { return m_failures; }
    // The loop ended because the port went.
    bool portGone() const { return m_portGone; }
    std::int64_t elapsedMs() const;

signals:
    void reading(const Reading& reading);
    // Once, after the last reading, on stop() or when the port went.
    void finished();

private:
    void beginReading();
    void sendNext();
    void onResult(const MasterResult& result);
    void endReading();
    void missingReading();
    void scheduleNext();
    void finish();

    ModbusMaster& m_master;
    std::uint8_t m_address;
    std::vector<const RegisterName*> m_registers;
    std::vector<ReadSpan> m_spans;
    int m_intervalMs;
    int m_count;
    Clock& m_clock;
    TimerFactory& m_timers;
    std::unique_ptr<Timer> m_timer;
    std::unique_ptr<PortReopener> m_reopener;
    bool m_lost = false; // the port is being reopened
    QString m_lostWhy;   // why it is not open: its loss, then the last open that failed
    std::uint32_t m_startTick = 0;
    bool m_running = false;
    bool m_inRequest = false;
    std::size_t m_span = 0;
    Reading m_current;
    std::vector<std::uint16_t> m_raw; // by position in m_registers
    int m_readings = 0;
    int m_failures = 0;
    bool m_portGone = false;
};
