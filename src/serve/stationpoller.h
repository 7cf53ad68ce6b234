#pragma once

#include "serve/servereading.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Clock;
class ModbusMaster;
class Timer;
class TimerFactory;
class Transport;
struct MasterResult;

// What one line polls: its stations in turn, the same registers of each, a cycle every
// `intervalMs` (0: the next cycle right after the last), and how a lost port is reopened.
struct PollPlan {
    QList<int> stations;
    QList<QString> names; // register names ("temp-ch1"); consecutive ones go in one request
    int intervalMs = 1000;
    int reopenFirstMs = 1000; // first wait before reopening a lost port; it doubles ...
    int reopenMaxMs = 30000;  // ... up to this
};

// Polls the stations of one line through one master, one request at a time: each station's
// registers in as few requests as the map allows, station after station, cycle after cycle.
// A port that will not open or that vanishes is reported and reopened with a growing delay;
// polling goes on once it is back.
class StationPoller : public QObject {
    Q_OBJECT
public:
    // `nowMs` gives the Unix time in ms that readings carry.
    StationPoller(Transport& transport, ModbusMaster& master, TimerFactory& timers, Clock& clock,
                  std::function<qint64()> nowMs, PollPlan plan, QObject* parent = nullptr);
    ~StationPoller() override;

    // Opens the port and polls.
    void start();
    // Lets the request in flight end, closes the port and emits stopped().
    void stop();
    bool portOpen() const { return m_portOpen; }
    const PollPlan& plan() const { return m_plan; }

signals:
    void requestSent(int station);
    // Every request's end, with the registers it asked for; PortGone also for each station
    // when the port is lost (nothing was sent then).
    void requestEnded(int station, RequestOutcome outcome, const QList<QString>& names,
                      const QString& detail);
    void reading(const ServeReading& reading);
    // The port opened, or was lost or would not open (with the reason).
    void portChanged(bool open, const QString& reason);
    void cycleEnded();
    void stopped();

private:
    struct Request {
        int station;
        std::uint16_t first;
        QList<QString> names;
    };

    void tryOpen();
    void startCycle();
    void sendNext();
    void onFinished(const MasterResult& result);
    void portLost(const QString& reason);
    void finishStop();

    Transport& m_transport;
    ModbusMaster& m_master;
    Clock& m_clock;
    std::function<qint64()> m_nowMs;
    PollPlan m_plan;
    std::vector<Request> m_requests;
    std::unique_ptr<Timer> m_cycleTimer;
    std::unique_ptr<Timer> m_reopenTimer;
    std::size_t m_next = 0;
    std::uint32_t m_cycleStart = 0;
    int m_reopenDelayMs = 0;
    bool m_portOpen = false;
    bool m_portReported = false; // a failure to open is reported once until it opens
    bool m_running = false;
    bool m_stopping = false;
    bool m_inFlight = false;
};
