/*
 * Turns messages on the command topics into register writes and answers on the setting's reading
 * topic. A message that passes the checks in take() is encoded and waits in m_waiting, with its
 * turn in m_order. startNext() moves one write to m_current and hands its first request to the
 * poller; onResult() feeds the results to m_steps until there is an outcome, which report()
 * publishes before the next write starts. noteReading() supplies the last polled word for outcomes
 * that bring none of their own.
 */
#include "serve/mqttcommands.h"

#include "master/registernames.h"
#include "master/transport.h"
#include "platform/clock.h"
#include "serve/readingjson.h"
#include "serve/stationpoller.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// A number given with float noise ("0.30000000000000004", as a slider may send it) is the
// tenths it stands for; anything else is checked as it came.
QString tenthsText(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > 1e6)
        return text;
    const double tenths = value * 10;
    // 0.30000000000000004 gives 3.0000000000000004 tenths, within the tolerance, and becomes
    // "0.3". 0.25 gives 2.5, half a tenth off, and stays as it came rather than being rounded
    // silently.
    if (std::abs(tenths - std::round(tenths)) > 1e-6)
        return text;
    // One decimal is written for whole numbers too: "5" becomes "5.0", and report() repeats that
    // form.
    return QString::number(std::round(tenths) / 10, 'f', 1);
}

bool printable(const QByteArray& payload) {
    const QString text = QString::fromUtf8(payload);
    // Invalid UTF-8 is decoded to replacement characters, so encoding the text again no longer
    // gives the same bytes.
    if (text.toUtf8() != payload)
        return false;
    // This runs before take() trims the text, so even a trailing newline makes a payload
    // unprintable. An empty payload passes.
    return std::none_of(text.begin(), text.end(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

bool mqttWritable(const QString& name) {
    return name == u"offset-ch1" || name == u"offset-ch2" || name == u"sensor-type-ch1" ||
           name == u"sensor-type-ch2";
}

QString mqttCommandTopic(const QString& prefix, int station, const QString& name) {
    return u"%1/%2/%3/set"_qs.arg(prefix).arg(station).arg(name);
}

QList<QString> mqttCommandTopics(const QString& prefix, const QList<int>& stations,
                                 const QList<QString>& names) {
    QList<QString> out;
    // The list goes station by station, with the names in the order given.
    for (const int station : stations)
        for (const QString& name : names)
            if (mqttWritable(name))
                out.append(mqttCommandTopic(prefix, station, name));
    return out;
}

// The transport is held by the two lambdas of m_requestLine, by reference, so it must outlive this
// object just as the poller and the clock must. The allowance starts full.
MqttCommands::MqttCommands(StationPoller& poller, Transport& transport, Clock& clock,
                           std::function<qint64()> nowMs, QString prefix, QString line,
                           Limits limits, QObject* parent)
    : QObject(parent), m_poller(poller), m_clock(clock), m_nowMs(std::move(nowMs)),
      m_prefix(std::move(prefix)), m_line(std::move(line)),
      m_limits(limits), m_requestLine{{},
                                      [&transport] { return transport.line(); },
                                      [&transport](const LineSettings& line) {
                                          return transport.setLine(line);
                                      }},
      m_tokens(limits.burst), m_refilledAt(clock.tickCount()) {
    // The topics are worked out once from the poller's plan; take() accepts no others.
    for (const int station : poller.plan().stations)
        for (const QString& name : poller.plan().names)
            if (mqttWritable(name))
                m_topics[mqttCommandTopic(m_prefix, station, name)] = {station, name};
}

MqttCommands::~MqttCommands() = default;

QList<QString> MqttCommands::topics() const {
    QList<QString> out;
    for (const auto& [topic, key] : m_topics)
        out.append(topic);
    return out;
}

void MqttCommands::noteReading(const ServeReading& reading) {
    const Key key{reading.station, reading.name};
    if (mqttWritable(reading.name))
        m_known[key] = reading.raw;
}

// A token bucket. With a burst of 8 and a refill of 1000 ms, eight commands at once empty it and
// the ninth is ignored; 500 ms later there is half a token, still too little, and after another
// 500 ms a command passes.
bool MqttCommands::admitted() {
    const std::uint32_t now = m_clock.tickCount();
    const std::uint32_t passed = ticksBetween(m_refilledAt, now);
    // The time moves on for ignored commands as well. Nothing is lost by that, because m_tokens
    // keeps fractions.
    m_refilledAt = now;
    m_tokens = std::min<double>(m_limits.burst,
                                m_tokens + double(passed) / std::max(1, m_limits.refillMs));
    // A flood is over once the allowance is whole again: the next one is told anew.
    if (m_tokens >= m_limits.burst && m_floodTold) {
        // From empty, a full allowance takes burst times refillMs without an admitted command. A
        // sender that stays too fast never gets there and is told about once.
        m_floodTold = false;
        m_ignored = 0;
    }
    if (m_tokens >= 1) {
        m_tokens -= 1;
        return true;
    }
    ++m_ignored;
    if (!m_floodTold) {
        m_floodTold = true;
        emit told(u"MQTT commands come faster than %1 a second (after a burst of %2): the "
                  "service ignores them until they slow down, so that the polling keeps its "
                  "line"_qs.arg(1000.0 / std::max(1, m_limits.refillMs))
                      .arg(m_limits.burst));
    }
    return false;
}

void MqttCommands::tellOnce(const QString& topic, const QString& text) {
    // The topic alone is the key: after one complaint, a different fault on the same topic is not
    // told either.
    if (m_toldTopics.contains(topic))
        return;
    m_toldTopics.insert(topic);
    emit told(text + u" (told once for this topic)"_qs);
}

void MqttCommands::take(const QString& topic, const QByteArray& payload, bool retained) {
    const auto found = m_topics.find(topic);
    if (found == m_topics.end())
        return;
    // Unknown topics have returned already and cost no allowance. Everything else does, including
    // messages refused below, so a flood of bad values is bounded too.
    if (!admitted())
        return;
    const Key key = found->second;
    // The publisher asks an MQTT 5 broker not to send retained messages; under MQTT 3.1.1 they do
    // arrive after subscribing and are stopped here.
    if (retained) {
        tellOnce(topic, u"ignored a retained message on %1: a command is carried out only as "
                        "it is published, never again from what the broker kept"_qs.arg(topic));
        return;
    }
    if (payload.size() > m_limits.maxPayload) {
        tellOnce(topic, u"ignored a command of %1 bytes on %2: a value has at most %3"_qs
                            .arg(payload.size())
                            .arg(topic)
                            .arg(m_limits.maxPayload));
        return;
    }
    if (!printable(payload)) {
        tellOnce(topic, u"ignored a command on %1 that is not text"_qs.arg(topic));
        return;
    }
    // The key comes from m_topics, so its name is one that mqttWritable() accepts. Those names
    // must be in the register table, since reg is dereferenced below.
    const RegisterName* reg = findRegisterName(key.second.toStdString());
    QString text = QString::fromUtf8(payload).trimmed();
    if (reg->kind == RegisterKind::Tenths)
        text = tenthsText(text);
    // The checks of mk64d write: the register table's.
    const auto encoded = encodeRegister(*reg, text.toStdString());
    // The result is either the reason for a refusal or the word to write. A refusal is published
    // every time, though told once, and leaves an earlier value that still waits in place.
    if (const auto* why = std::get_if<std::string>(&encoded)) {
        const QString refusal = QString::fromStdString(*why);
        tellOnce(topic, u"ignored a command on %1: %2"_qs.arg(topic, refusal));
        report(key, {reg, text, 0}, {WriteStatus::NotSent, {}, refusal});
        return;
    }
    // A setting stands in m_order at most once and keeps its turn: A=1, B=2, A=3 goes out as A=3,
    // then B=2. A write already on the line has left m_waiting, so a newer value for it queues
    // again.
    if (!m_waiting.contains(key))
        m_order.push_back(key);
    // The newest value wins over one that has not gone out yet.
    m_waiting[key] = {reg, text, std::get<std::uint16_t>(encoded)};
    startNext();
}

void MqttCommands::startNext() {
    if (m_current || m_order.empty())
        return;
    const Key key = m_order.front();
    m_order.pop_front();
    const Write write = m_waiting.at(key);
    m_waiting.erase(key);
    // onResult() reads both m_current and m_steps, so they are set before the request is handed
    // over.
    m_current = {key, write};
    m_steps = std::make_unique<WriteSteps>(std::uint8_t(key.first), *write.reg, write.raw);
    m_poller.sendBetween(m_steps->request(), [this](const MasterResult& r) { onResult(r); });
}

void MqttCommands::onResult(const MasterResult& result) {
    const auto outcome = m_steps->take(result, m_requestLine);
    if (!outcome) {
        // Echoed: the read-back takes its own turn on the line.
        m_poller.sendBetween(m_steps->request(), [this](const MasterResult& r) { onResult(r); });
        return;
    }
    // Copied out, because the reset destroys the original. m_current must be empty before
    // startNext(), which otherwise returns at once and leaves the queue standing.
    const auto [key, write] = *m_current;
    m_current.reset();
    m_steps.reset();
    report(key, write, *outcome);
    startNext();
}

void MqttCommands::report(const Key& key, const Write& write, const WriteOutcome& outcome) {
    // Stored before the lookup, so that the message shows the word just read back rather than the
    // last polled one.
    if (outcome.readBackWord)
        m_known[key] = *outcome.readBackWord;
    const auto known = m_known.find(key);
    QJsonObject message;
    if (known != m_known.end()) {
        message = readingObject({key.first, key.second, known->second, m_nowMs()}, m_line);
    } else {
        // No word of this setting has been read yet, as when a command is refused before the first
        // poll: the value is null, but the outcome still goes out.
        message = {{"name", key.second},
                   {"station", key.first},
                   {"line", m_line},
                   {"time", utcTime(m_nowMs())},
                   {"value", QJsonValue::Null}};
    }
    QJsonObject written{{"value", write.text}, {"status", statusWord(outcome.status)}};
    if (!outcome.detail.isEmpty())
        written.insert("detail", outcome.detail);
    message.insert("write", written);
    // A value refused in take() is NotSent and went through tellOnce() there, so it is not told
    // again.
    if (outcome.status != WriteStatus::Confirmed && outcome.status != WriteStatus::NotSent)
        emit told(u"station %1: %2=%3: %4"_qs.arg(key.first).arg(
            key.second, write.text,
            outcome.status == WriteStatus::Refused ? outcome.detail
                                                   : u"sent, not confirmed: "_qs + outcome.detail));
    emit publish(readingTopic(m_prefix, {key.first, key.second, 0, 0}),
                 QJsonDocument(message).toJson(QJsonDocument::Compact));
}
