#pragma once

#include "serve/servereading.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <map>

// Figures of the MQTT side, shown beside the line's.
struct MqttFigures {
    bool enabled = false;
    bool connected = false;
    qint64 queued = 0;    // readings waiting for the broker
    qint64 published = 0; // readings the broker acknowledged
    qint64 dropped = 0;   // readings dropped from a full queue, oldest first
    qint64 refused = 0;   // publishes the broker refused (MQTT 5), each lost

    bool operator==(const MqttFigures&) const = default;
};

// What one line's service knows, as a Prometheus text exposition: the last value of every polled
// register and station in its unit (absent when the last reading failed or held the error value),
// counters per station, the port's state and the MQTT figures. The text is made once per change
// of what it shows: every scrape until the next change gets the same bytes.
class ServeMetrics {
public:
    explicit ServeMetrics(QString line);

    // Stations are listed so that their counters show from the first scrape on.
    void addStation(int station);
    // A request went out to `station`.
    void requestSent(int station);
    // The request for these registers of `station` ended so. Any outcome other than Answered
    // takes their values out of the exposition until they are read again.
    void requestEnded(int station, RequestOutcome outcome, const QList<QString>& names);
    // A register's value from an answered request.
    void reading(const ServeReading& reading);
    // The station rests (true) after requests in a row that no module answered, or is polled at
    // full rate again.
    void setResting(int station, bool resting);
    // The port opened (true) or vanished / failed to open (false).
    void setPortOpen(bool open);
    void setMqtt(const MqttFigures& figures);

    const QString& line() const { return lineName; }
    QByteArray exposition() const;

private:
    QByteArray render() const;

    struct Station {
        qint64 requests = 0;
        qint64 timeouts = 0;
        qint64 badFrames = 0;
        qint64 exceptions = 0;
        qint64 lastGoodMs = -1;
        bool up = false;                         // the last request was answered
        bool resting = false;                    // asked only after a growing pause
        std::map<QString, std::uint16_t> values; // register name -> word of the last answer
    };

    QString lineName;
    std::map<int, Station> stations;
    bool portOpen = false;
    qint64 portLosses = 0;
    MqttFigures mqtt;
    mutable QByteArray rendered; // the exposition as last made; empty when something changed
};
