/*
 * Passes the poller's events on to the metrics and, if there is one, to the MQTT publisher, and
 * keeps the status that is published alongside. The constructor makes the connections, so the
 * object has to exist before polling starts. finish() runs as a chain: the poller stops, its
 * stopped signal hands the offline status to the publisher, and the publisher's end becomes
 * finished(). Without a publisher the stopped handler emits finished() itself.
 */
#include "serve/serveservice.h"

#include "serve/hadiscovery.h"
#include "serve/mqttcommands.h"
#include "serve/mqttpublisher.h"
#include "serve/readingjson.h"
#include "serve/servemetrics.h"
#include "serve/stationpoller.h"

#include <utility>

ServeService::ServeService(StationPoller& poller, ServeMetrics& metrics, MqttPublisher* publisher,
                           std::function<qint64()> nowMs, QObject* parent)
    : QObject(parent), m_poller(poller), m_metrics(metrics), m_publisher(publisher),
      m_nowMs(std::move(nowMs)) {
    m_status.line = metrics.line();
    // Every planned station is listed as "waiting" from the start, so the first status already
    // names them all, before any request has ended.
    for (const int station : poller.plan().stations) {
        metrics.addStation(station);
        m_status.stations[station] = u"waiting"_qs;
    }
    connect(&poller, &StationPoller::requestSent, this,
            [this](int station) { m_metrics.requestSent(station); });
    connect(&poller, &StationPoller::reading, this, [this](const ServeReading& reading) {
        m_metrics.reading(reading);
        if (m_publisher)
            m_publisher->publish(readingTopic(m_publisher->prefix(), reading),
                                 readingJson(reading, m_metrics.line()));
    });
    connect(&poller, &StationPoller::requestEnded, this,
            [this](int station, RequestOutcome outcome, const QList<QString>& names) {
                m_metrics.requestEnded(station, outcome, names);
                // The poller updates a station's rest before it emits requestEnded, so isResting
                // already reflects this outcome. A lost port takes precedence in the status word,
                // though the metric below still gets the rest itself.
                const bool resting =
                    m_poller.isResting(station) && outcome != RequestOutcome::PortGone;
                m_metrics.setResting(station, m_poller.isResting(station));
                const auto word = resting ? restingWord() : outcomeWord(outcome);
                // Only a changed word is published: a station that answers cycle after cycle
                // causes no status traffic.
                if (m_status.stations[station] != word) {
                    m_status.stations[station] = word;
                    statusChanged();
                }
            });
    connect(&poller, &StationPoller::portChanged, this, [this](bool open) {
        m_metrics.setPortOpen(open);
        m_status.portOpen = open;
        // Set after a failed open as well as a good one, so the status moves from "opening" to
        // either "open" or "gone".
        m_status.portTried = true;
        statusChanged();
    });
    connect(&poller, &StationPoller::stopped, this, [this] {
        // A stop that did not come through finish() sends no offline status.
        if (!m_finishing)
            return;
        // A fresh status rather than m_status, so the last port and station states are not carried
        // along.
        ServeStatus offline;
        offline.line = m_status.line;
        offline.online = false;
        offline.timeMs = m_nowMs();
        if (m_publisher)
            m_publisher->finish(offline.json(), m_flushMs);
        else
            emit finished();
    });
    if (m_publisher) {
        connect(m_publisher, &MqttPublisher::changed, this,
                [this] { m_metrics.setMqtt(m_publisher->figures()); });
        connect(m_publisher, &MqttPublisher::finished, this, &ServeService::finished);
        // Gives the metrics the figures as they stand now; the changed signal brings only later
        // ones.
        m_metrics.setMqtt(m_publisher->figures());
    }
}

void ServeService::takeCommands(MqttCommands& commands) {
    // Connected before the publisher is tested, so the commands follow the readings even without a
    // broker.
    connect(&m_poller, &StationPoller::reading, &commands, &MqttCommands::noteReading);
    if (!m_publisher)
        return;
    connect(m_publisher, &MqttPublisher::received, &commands, &MqttCommands::take);
    connect(&commands, &MqttCommands::publish, m_publisher, &MqttPublisher::publish);
}

void ServeService::start() {
    // Goes first so that "opening" and "waiting" are announced before the poller touches the port.
    statusChanged();
    m_poller.start();
}

void ServeService::finish(int flushMs) {
    if (m_finishing)
        return;
    // Set before stop(), which can emit stopped() before it returns when no request is in flight;
    // the handler needs both this flag and the flush time by then. It also keeps statusChanged
    // from publishing an online status after the offline one.
    m_finishing = true;
    m_flushMs = flushMs;
    m_poller.stop();
}

void ServeService::statusChanged() {
    m_status.timeMs = m_nowMs();
    if (m_publisher && !m_finishing) {
        m_publisher->setStatus(m_status.json());
        if (m_publisher->keepsStationAvailability())
            for (const auto& [topic, payload] :
                 stationAvailability(m_publisher->prefix(), m_status))
                m_publisher->setRetained(topic, payload);
    }
}
