#pragma once

#include "serve/servestatus.h"

#include <QObject>

#include <functional>

class MqttCommands;
class MqttPublisher;
class ServeMetrics;
class StationPoller;

// Ties one line's poller to its metrics and, when given, to the MQTT publisher: every reading
// to both, every request's end to the counters, the port's and the stations' states to the
// status topic (published when they change).
class ServeService : public QObject {
    Q_OBJECT
public:
    ServeService(StationPoller& poller, ServeMetrics& metrics, MqttPublisher* publisher,
                 std::function<qint64()> nowMs, QObject* parent = nullptr);

    // The commands on the publisher's subscriptions go to `commands`, which writes on the
    // poller's line; the poll's readings keep it up to date, and its outcomes are published.
    void takeCommands(MqttCommands& commands);
    void start();
    // Stops polling once the request in flight has ended, closes the port, sends what the
    // publisher holds (for at most `flushMs`) and the offline status, then emits finished().
    void finish(int flushMs);
    const ServeStatus& status() const { return m_status; }

signals:
    void finished();

private:
    void statusChanged();

    StationPoller& m_poller;
    ServeMetrics& m_metrics;
    MqttPublisher* m_publisher;
    std::function<qint64()> m_nowMs;
    ServeStatus m_status;
    int m_flushMs = 0;
    bool m_finishing = false;
};
