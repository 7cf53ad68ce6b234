#pragma once

#include <QObject>
#include <QString>

#include <memory>

class Timer;
class TimerFactory;
class Transport;
class TransportOpener;

// How long a lost port waits before it is opened again: `firstMs` after the loss, doubling
// after each open that fails up to `maxMs`, and `firstMs` again once it has opened.
struct ReopenBackoff {
    int firstMs = 1000;
    int maxMs = 30000;
    int openTimeoutMs = 3000; // an open not done by then failed
};

// Opens a road and opens it again after it was lost, with the growing wait of the back-off
// between tries, until it opens or is cancelled. Nothing here waits: each outcome comes as a
// signal from the event loop.
class PortReopener : public QObject {
    Q_OBJECT
public:
    PortReopener(Transport& transport, TimerFactory& timers, ReopenBackoff backoff = {},
                 QObject* parent = nullptr);
    ~PortReopener() override;

    // Opens at once; the back-off starts from its first wait.
    void openNow();
    // The road was lost: it is closed and opened after the back-off's next wait.
    void reopenLater();
    // No open pending, none to come; the road stays as it is.
    void cancel();
    // An open is pending or will be tried.
    bool active() const;

signals:
    void opened();
    // One try failed; the next one follows after `retryInMs`.
    void failed(const QString& reason, int retryInMs);

private:
    void tryOpen();
    void scheduleTry();

    Transport& m_transport;
    ReopenBackoff m_backoff;
    std::unique_ptr<TransportOpener> m_opener;
    std::unique_ptr<Timer> m_timer;
    int m_waitMs = 0;
};
