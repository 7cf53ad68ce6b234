#pragma once

#include "client/writestep.h"
#include "serve/servereading.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class Clock;
class StationPoller;
class Transport;

// The settings a command topic may write: the channels' offsets and thermocouple types. The
// station address and the line settings stay out: a write of one would take the station off
// the line that the service polls.
bool mqttWritable(const QString& name);
// PREFIX/<station>/<name>/set: where a value for the setting is published.
QString mqttCommandTopic(const QString& prefix, int station, const QString& name);
// The command topics of the writable settings among `names`, for each station.
QList<QString> mqttCommandTopics(const QString& prefix, const QList<int>& stations,
                                 const QList<QString>& names);

// Takes the values published on the command topics of the writable settings served and writes
// them as `mk64d write` does (the same checks, the write and its read-back), on the line the
// poller holds, in turn with its requests. Each outcome goes to the setting's reading topic (its
// state topic): the value the module holds as a reading, with {"write":{"value":...,
// "status":"confirmed"|"not-confirmed"|"refused"|"not-sent", "detail":...}} beside it.
// Bounded: a payload longer than `maxPayload` bytes, or one that is no value of the setting, is
// ignored (told once per topic); commands beyond a burst of `burst`, refilled one every
// `refillMs`, are ignored (told once per flood); one write is on the line at a time, and a newer
// value for a setting whose write waits replaces it.
class MqttCommands : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qsizetype maxPayload = 64;
        int burst = 8;
        int refillMs = 1000;
    };

    MqttCommands(StationPoller& poller, Transport& transport, Clock& clock,
                 std::function<qint64()> nowMs, QString prefix, QString line, Limits limits,
                 QObject* parent = nullptr);
    MqttCommands(StationPoller& poller, Transport& transport, Clock& clock,
                 std::function<qint64()> nowMs, QString prefix, QString line,
                 QObject* parent = nullptr)
        : MqttCommands(poller, transport, clock, std::move(nowMs), std::move(prefix),
                       std::move(line), Limits{}, parent) {}
    ~MqttCommands() override;

    // The command topics: one per station polled and writable setting among `names`.
    QList<QString> topics() const;
    // A message on a command topic.
    void take(const QString& topic, const QByteArray& payload, bool retained);
    // A value the poll read, published again beside a write that did not read one back.
    void noteReading(const ServeReading& reading);

signals:
    // A message for the reading topic `topic`.
    void publish(const QString& topic, const QByteArray& payload);
    void told(const QString& text);

private:
    using Key = std::pair<int, QString>; // station, register
    struct Write {
        const RegisterEntry* reg = nullptr;
        QString text; // the value as it came
        std::uint16_t raw = 0;
    };

    bool admitted();
    void tellOnce(const QString& topic, const QString& text);
    void startNext();
    void onResult(const MasterResult& result);
    void report(const Key& key, const Write& write, const WriteOutcome& outcome);

    StationPoller& m_poller;
    Clock& m_clock;
    std::function<qint64()> m_nowMs;
    QString m_prefix;
    QString m_line;
    Limits m_limits;
    std::map<QString, Key> m_topics;
    std::map<Key, std::uint16_t> m_known; // the last word read of each setting
    RequestLine m_requestLine; // the transport's line settings, which a write's steps may follow
    std::map<Key, Write> m_waiting;
    std::deque<Key> m_order; // of the waiting writes
    std::optional<std::pair<Key, Write>> m_current;
    std::unique_ptr<WriteSteps> m_steps;
    QSet<QString> m_toldTopics;
    // The burst allowance, refilled over time.
    double m_tokens = 0;
    std::uint32_t m_refilledAt = 0;
    int m_ignored = 0;
    bool m_floodTold = false;
};
