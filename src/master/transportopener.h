#pragma once

#include <QObject>
#include <QString>

#include <memory>

class Timer;
class TimerFactory;
class Transport;

// One open of a transport, bounded by a timer: a road whose open never completes (a device
// server whose connect hangs) is closed after `timeoutMs` and reported as failed. Nothing
// here waits; the outcome comes as a signal.
class TransportOpener : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 3000;

    TransportOpener(Transport& transport, TimerFactory& timers, int timeoutMs = kDefaultTimeoutMs,
                    QObject* parent = nullptr);
    ~TransportOpener() override;

    // Starts an open (a pending one is given up first).
    void start();
    // Gives the pending open up and closes the transport; no signal follows.
    void cancel();
    bool pending() const { return m_pending; }

signals:
    void opened();
    void failed(const QString& reason);

private:
    // Ends the pending open and its timer; false when none was pending. The timer runs only
    // while an open is pending.
    bool settle();
    void onTimeout();

    Transport& m_transport;
    std::unique_ptr<Timer> m_timer;
    int m_timeoutMs;
    bool m_pending = false;
};
