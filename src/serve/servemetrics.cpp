/*
 * Keeps the latest state of a line and its stations and renders it as Prometheus text. The methods
 * that record something clear `rendered`, and exposition() calls render() only when it finds that
 * text empty. Readings are stored as raw words and decoded during rendering. Stations and their
 * values sit in ordered maps, so samples come in the same order at each scrape. Nothing here
 * locks, so recording and scraping must happen on one thread.
 */
#include "serve/servemetrics.h"

#include "serve/serveregister.h"

#include <QCoreApplication>
#include <QLocale>

#include <utility>

namespace {

// A label value of the text format: backslash, double quote and line feed escaped.
QString labelValue(const QString& text) {
    // Built one character at a time, so a backslash added as an escape is not escaped again.
    // Replacing over the whole text would need the backslash done first.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\')
            out += u"\\\\";
        else if (c == u'"')
            out += u"\\\"";
        else if (c == u'\n')
            out += u"\\n";
        else
            out += c;
    }
    return out;
}

// Gives the fewest digits that read back as the same double, so 0.1 stays 0.1. QString::number
// ignores the user's locale, and the decimal sign is a point as the format demands.
QString number(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Collects the exposition as text. The caller must write family() before the first sample of a
// name and keep the samples of one family together; nothing here checks that. The line label is
// escaped once in the constructor, whereas labels passed to the sample methods must come escaped.
class Writer {
public:
    explicit Writer(const QString& line) : lineLabel(labelValue(line)) {}

    void family(const char* name, const char* type, const char* help) {
        // The help text goes in as it is, so it must not contain a line feed or a backslash.
        text += u"# HELP "_qs + QLatin1String(name) + u' ' + QLatin1String(help) + u'\n';
        text += u"# TYPE "_qs + QLatin1String(name) + u' ' + QLatin1String(type) + u'\n';
    }
    // One sample: the line label first, then `labels` (already "k=\"v\"" pairs).
    void sample(const char* name, const QString& labels, const QString& value) {
        text += QLatin1String(name) + u"{line=\""_qs + lineLabel + u'"';
        if (!labels.isEmpty())
            text += u',' + labels;
        text += u"} "_qs + value + u'\n';
    }

    // A sample whose own labels come before the line label.
    void sampleFirst(const char* name, const QString& labels, const QString& value) {
        text += QLatin1String(name) + u'{' + labels + u",line=\""_qs + lineLabel + u"\"} "_qs +
                value + u'\n';
    }

    QByteArray bytes() const { return text.toUtf8(); }

private:
    QString lineLabel;
    QString text;
};

QString stationLabel(int station) {
    return u"station=\"%1\""_qs.arg(station);
}

} // namespace

ServeMetrics::ServeMetrics(QString line) : lineName(std::move(line)) {}

void ServeMetrics::addStation(int station) {
    rendered.clear();
    // The subscript creates the entry with all counters at zero. A station already known keeps its
    // figures.
    stations[station];
}

void ServeMetrics::requestSent(int station) {
    rendered.clear();
    ++stations[station].requests;
}

void ServeMetrics::requestEnded(int station, RequestOutcome outcome, const QList<QString>& names) {
    rendered.clear();
    auto& s = stations[station];
    s.up = outcome == RequestOutcome::Answered;
    switch (outcome) {
    case RequestOutcome::Answered:
        // Returns before the values are erased: the registers of an answered request are updated
        // through reading().
        return;
    case RequestOutcome::TimedOut:
        ++s.timeouts;
        break;
    case RequestOutcome::BadFrame:
        ++s.badFrames;
        break;
    case RequestOutcome::Exception:
        ++s.exceptions;
        break;
    // These two raise no counter of the station, but `up` is already false and the values below
    // are still removed.
    case RequestOutcome::PortGone:
    case RequestOutcome::NotSent:
        break;
    }
    // A missing sample tells a scraper that there is no current value; the old one would look like
    // a fresh reading.
    for (const auto& name : names)
        s.values.erase(name);
}

void ServeMetrics::reading(const ServeReading& reading) {
    rendered.clear();
    auto& s = stations[reading.station];
    const auto* reg = findServeRegister(reading.name);
    if (!reg)
        return;
    // Only a valid word is stored, so render() can rely on finding a number or a text. An error
    // value removes the previous word and leaves lastGoodMs at the last good reading.
    if (decodeServeValue(*reg, reading.raw).valid()) {
        s.values[reading.name] = reading.raw;
        s.lastGoodMs = reading.timeMs;
    } else {
        s.values.erase(reading.name);
    }
}

void ServeMetrics::setResting(int station, bool resting) {
    rendered.clear();
    stations[station].resting = resting;
}

void ServeMetrics::setPortOpen(bool open) {
    rendered.clear();
    // Only the change from open to closed counts. A port that vanishes and then fails to reopen
    // three times is one loss, and a first opening that fails is none.
    if (portOpen && !open)
        ++portLosses;
    portOpen = open;
}

void ServeMetrics::setMqtt(const MqttFigures& figures) {
    // Unchanged figures leave the rendered text in place, so repeated calls do not force a new
    // rendering.
    if (figures == mqtt)
        return;
    rendered.clear();
    mqtt = figures;
}

QByteArray ServeMetrics::exposition() const {
    // Empty can serve as the mark for "out of date" because render() writes the port and build
    // families in any case and so never returns an empty text.
    if (rendered.isEmpty())
        rendered = render();
    return rendered;
}

QByteArray ServeMetrics::render() const {
    Writer out(lineName);

    // Register gauges, one family per metric name in the table's order.
    const auto regs = serveRegisters();
    // Registers that share a metric, such as the same quantity on different channels, give one
    // entry, placed where the first of them stands in the table.
    QList<QLatin1String> families;
    for (const auto& reg : regs)
        if (!families.contains(QLatin1String(reg.metric)))
            families.append(QLatin1String(reg.metric));
    // The family is the outermost loop because the format wants all samples of a metric in one
    // group under a single HELP and TYPE, across all stations.
    for (const auto family : families) {
        // The header waits for the first sample, so a metric without a current value does not
        // appear at all.
        bool headed = false;
        for (const auto& [station, s] : stations) {
            for (const auto& reg : regs) {
                const auto found = s.values.find(QLatin1String(reg.name));
                if (family != QLatin1String(reg.metric) || found == s.values.end())
                    continue;
                if (!headed)
                    out.family(reg.metric, "gauge", reg.help);
                headed = true;
                QString labels = stationLabel(station);
                // A register with channel 0 gets no channel label.
                if (reg.channel)
                    labels += u",channel=\"%1\""_qs.arg(reg.channel);
                const auto value = decodeServeValue(reg, found->second);
                if (value.number) {
                    out.sample(reg.metric, labels, number(*value.number));
                } else {
                    // A text value is a label of an info-style gauge that is always 1.
                    const auto key =
                        reg.entry().kind == RegisterKind::Parity ? u"parity"_qs : u"type"_qs;
                    labels += u",%1=\"%2\""_qs.arg(key, labelValue(value.text));
                    out.sample(reg.metric, labels, u"1"_qs);
                }
            }
        }
    }

    // `field` is a pointer to a member of Station, which lets one lambda serve all the counters.
    // Stations that have never been asked show 0.
    const auto counter = [&](const char* name, const char* help, auto field) {
        out.family(name, "counter", help);
        for (const auto& [station, s] : stations)
            out.sample(name, stationLabel(station), QString::number(s.*field));
    };
    counter("mk64d_requests_total", "Requests sent to the station.", &Station::requests);
    counter("mk64d_timeouts_total", "Requests that the station did not answer in time.",
            &Station::timeouts);
    counter("mk64d_bad_frames_total", "Replies that did not answer the request.",
            &Station::badFrames);
    counter("mk64d_exceptions_total", "Exception replies of the station.", &Station::exceptions);

    out.family("mk64d_station_up", "gauge", "1 when the station answered its last request.");
    for (const auto& [station, s] : stations)
        out.sample("mk64d_station_up", stationLabel(station), s.up ? u"1"_qs : u"0"_qs);

    out.family("mk64d_station_resting", "gauge",
               "1 while the station, silent several requests in a row, is asked only after a "
               "growing pause.");
    for (const auto& [station, s] : stations)
        out.sample("mk64d_station_resting", stationLabel(station), s.resting ? u"1"_qs : u"0"_qs);

    bool headed = false;
    for (const auto& [station, s] : stations) {
        // -1 marks a station without a good reading so far. It is left out, as a time near 1970
        // would look like a very old reading.
        if (s.lastGoodMs < 0)
            continue;
        if (!headed)
            out.family("mk64d_last_good_reading_timestamp_seconds", "gauge",
                       "Unix time of the station's last good reading.");
        headed = true;
        // Prometheus takes times in seconds; dividing as a double keeps the milliseconds:
        // 1700000000123 ms becomes 1700000000.123 s.
        out.sample("mk64d_last_good_reading_timestamp_seconds", stationLabel(station),
                   number(double(s.lastGoodMs) / 1000.0));
    }

    out.family("mk64d_port_open", "gauge", "1 while the line's port is open.");
    // The empty label list leaves the line as the only label, since the port belongs to the line
    // and not to a station.
    out.sample("mk64d_port_open", {}, portOpen ? u"1"_qs : u"0"_qs);
    out.family("mk64d_port_losses_total", "counter", "Times the open port vanished.");
    out.sample("mk64d_port_losses_total", {}, QString::number(portLosses));

    out.family("mk64d_build_info", "gauge", "The version of mk64d serve; always 1.");
    out.sampleFirst("mk64d_build_info",
                    u"version=\"%1\""_qs.arg(labelValue(QCoreApplication::applicationVersion())),
                    u"1"_qs);

    // Without MQTT these families are left out altogether, so a scraper does not see a broker that
    // is seemingly disconnected.
    if (mqtt.enabled) {
        out.family("mk64d_mqtt_connected", "gauge", "1 while the MQTT broker is connected.");
        out.sample("mk64d_mqtt_connected", {}, mqtt.connected ? u"1"_qs : u"0"_qs);
        out.family("mk64d_mqtt_queued_readings", "gauge", "Readings waiting for the broker.");
        out.sample("mk64d_mqtt_queued_readings", {}, QString::number(mqtt.queued));
        out.family("mk64d_mqtt_published_total", "counter", "Readings the broker acknowledged.");
        out.sample("mk64d_mqtt_published_total", {}, QString::number(mqtt.published));
        out.family("mk64d_mqtt_dropped_total", "counter",
                   "Readings dropped, oldest first, from a full queue.");
        out.sample("mk64d_mqtt_dropped_total", {}, QString::number(mqtt.dropped));
        out.family("mk64d_mqtt_refused_total", "counter",
                   "Publishes the broker refused (MQTT 5 reason code 0x80 or above).");
        out.sample("mk64d_mqtt_refused_total", {}, QString::number(mqtt.refused));
    }
    return out.bytes();
}
