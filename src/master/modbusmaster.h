#pragma once

#include "master/masterrequest.h"
#include "master/masterresult.h"

#include <QObject>

#include <cstdint>
#include <memory>

class PreciseTimer;
class PreciseTimers;
class Timer;
class TimerFactory;
class Transport;
class TransportOpener;

struct MasterSettings {
    int timeoutMs = 500; // for the answer to begin and end, beyond the frames' own line time
    int retries = 0;     // further attempts after a time-out or a bad frame
};

// A Modbus master on one transport, one request at a time; it works on PDUs, the road wraps and
// unwraps its own ADU. On a road with a line, every request, retries included, waits until the
// line has been silent for the road's gap (3.5 characters, to the µs) since the last byte
// received (dated as the road heard of it) or sent (a byte sent leaves the wire its line time
// after the write), and since the port opened. A
// reply ends when its length (the road tells it from its first bytes) is in; on a line, a frame
// whose length its head does not tell ends by a 3.5-character silence. Each attempt
// allows the request's and the reply's line time plus the time-out; time-outs and bad frames
// are retried, exceptions and a vanished port are not. A connection the peer closed between
// requests (gateways close idle ones) is made anew at once, once per request, and so is one
// closed while an unanswered read was on the wire; only a new connection that fails, or a close
// that meets a write or a reply under way, ends the request as port gone.
class ModbusMaster : public QObject {
    Q_OBJECT
public:
    // `precise` times the silence between frames; the road's arriving bytes are dated on it.
    ModbusMaster(Transport& transport, TimerFactory& timers, PreciseTimers& precise,
                 MasterSettings settings = {}, QObject* parent = nullptr);
    ~ModbusMaster() override;

    // Sends the request; false (and nothing sent) while another one is outstanding.
    bool send(const MasterRequest& request);
    bool busy() const { return m_busy; }
    Transport& transport() { return m_transport; }
    const MasterSettings& settings() const { return m_settings; }

signals:
    // Once per request, after its last attempt.
    void finished(const MasterResult& result);

private:
    void attemptWhenQuiet();
    void attempt();
    // The line carries bytes for `busyUs` µs from `fromUs`: the gap counts from then.
    void lineBusy(std::int64_t fromUs, double busyUs);
    void onQuiet();
    void onOpened();
    void onBytes();
    void onSilence();
    void onDeadline();
    void onGone(const QString& reason);
    void onClosedByPeer(const QString& reason);
    void reconnect();
    void onReconnectFailed(const QString& reason);
    QString closeReason() const;
    void onBadFrame(const QString& why, const ByteFrame& bytes);
    void ended(const ByteFrame& frame);
    void fail(RequestOutcome outcome, const QString& detail);
    void finish(MasterResult result);

    Transport& m_transport;
    MasterSettings m_settings;
    std::unique_ptr<Timer> m_deadline;
    std::unique_ptr<Timer> m_silence;
    PreciseTimers& m_precise;
    std::unique_ptr<PreciseTimer> m_gap;
    std::unique_ptr<TransportOpener> m_reconnect;
    QString m_closeReason; // why the peer's close was told
    QString m_goneReason;  // why the port went, until it opens again
    MasterRequest m_request;
    ByteFrame m_buffer;
    int m_attempts = 0;
    bool m_busy = false;
    bool m_onLine = false;      // the attempt's request went out: what arrives may be its reply
    bool m_waiting = false;     // the attempt waits for the gap
    bool m_quiet = true;        // the gap has passed since the line's last byte
    bool m_reconnected = false; // this request made a new connection
};
