#pragma once

#include "master/masterrequest.h"
#include "serve/servereading.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class Clock;
class ModbusMaster;
class Timer;
class TimerFactory;
class Transport;
class PortReopener;
struct MasterResult;

// What one line polls: its stations in turn, the same registers of each, a cycle every
// `intervalMs` (0: the next cycle right after the last), and how a lost port is reopened.
struct PollPlan {
    QList<int> stations;
    QList<QString> names; // register names ("temp-ch1"); consecutive ones go in one request
    int intervalMs = 1000;
    int reopenFirstMs = 1000;  // first wait before reopening a lost port; it doubles ...
    int reopenMaxMs = 30000;   // ... up to this (the back-off watch and trend share)
    int openTimeoutMs = 3000;  // an open not done by then failed
    int restAfterTimeouts = 3; // requests in a row no module answered, after which a station
                               // rests (a time-out, or a gateway's exception 10 or 11): ...
    int restFirstMs = 1000;    // ... it is asked again after this pause, which doubles ...
    int restMaxMs = 30000;     // ... up to this while it stays silent
};

// Polls the stations of one line through one master, one request at a time: each station's
// registers in as few requests as the map allows, station after station, cycle after cycle.
// A port that will not open or that vanishes is reported and reopened with a growing delay;
// polling goes on once it is back. Opens never wait: the outcome comes from the event loop. A
// station that did not answer `restAfterTimeouts` requests in a row (a time-out, or a gateway's
// exception 10 or 11 for a unit behind it) rests: only one request
// asks it again, after a pause that grows while it stays silent, so that the others keep their
// rate; its first answer ends the rest.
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
    // The station is resting; it stays so until it answers.
    bool isResting(int station) const;
    const PollPlan& plan() const { return m_plan; }
    // Another request on the line (a write), never beside one of the poll's: it goes at once
    // while the poll waits for its next cycle, else between two of the poll's requests, at most
    // one between two, so that a stream of them cannot starve the poll. `done` gets its result;
    // a request that cannot go (no port, stopping) ends as PortGone without being sent.
    void sendBetween(const MasterRequest& request, std::function<void(const MasterResult&)> done);

signals:
    void requestSent(int station);
    // Every request's end, with the registers it asked for; PortGone also for each station
    // when the port is lost (nothing was sent then).
    void requestEnded(int station, RequestOutcome outcome, const QList<QString>& names,
                      const QString& detail);
    void reading(const ServeReading& reading);
    // The port opened, or was lost or would not open (with the reason).
    void portChanged(bool open, const QString& reason);
    // The station began to rest (asked again after `pauseMs`) or answered again (false).
    void restChanged(int station, bool resting, int pauseMs);
    void cycleEnded();
    void stopped();

private:
    struct Request {
        int station;
        std::uint16_t first;
        QList<QString> names;
    };

    struct Rest {
        int silentInRow = 0;
        bool resting = false;
        bool due = false; // asked again in this cycle
        int pauseMs = 0;
        std::uint32_t since = 0; // end of its last request
    };

    void onOpened();
    void onOpenFailed(const QString& reason);
    bool skipped(const Request& request);
    static bool noModuleAnswered(const MasterResult& result);
    void noteOutcome(int station, const MasterResult& result);
    int msUntilNextDue() const;
    void startCycle();
    void sendNext();
    void onFinished(const MasterResult& result);
    void portLost(const QString& reason);
    void finishStop();
    void sendBetweenNow();
    void onBetweenFinished(const MasterResult& result);
    void dropBetween(const QString& reason);

    Transport& m_transport;
    ModbusMaster& m_master;
    Clock& m_clock;
    std::function<qint64()> m_nowMs;
    PollPlan m_plan;
    std::vector<Request> m_requests;
    std::unique_ptr<PortReopener> m_reopener;
    std::map<int, Rest> m_rests;
    std::unique_ptr<Timer> m_cycleTimer;
    std::size_t m_next = 0;
    int m_sentInCycle = 0;
    std::uint32_t m_cycleStart = 0;
    bool m_portOpen = false;
    bool m_portReported = false; // a failure to open is reported once until it opens
    bool m_running = false;
    bool m_stopping = false;
    bool m_inFlight = false;
    struct Between {
        MasterRequest request;
        std::function<void(const MasterResult&)> done;
    };
    std::deque<Between> m_between;
    bool m_betweenInFlight = false;
    bool m_afterBetween = false; // the last request was another's: the poll's goes next
    bool m_idle = false;         // the cycle is done and its next one waits for the timer
    bool m_cycleDue = false;     // the next cycle came while another's request was in flight
};
