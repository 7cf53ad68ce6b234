/*
 * Turns a reading into a JSON object, its compact text and the topic made of prefix, station and
 * register name. The raw word is passed on unchanged, while unit and value come from looking the
 * register up by name and decoding the word.
 */
#include "serve/readingjson.h"

#include "serve/serveregister.h"

#include <QDateTime>
#include <QJsonDocument>

QString utcTime(qint64 timeMs) {
    return QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

QJsonObject readingObject(const ServeReading& reading, const QString& line) {
    QJsonObject object{{"name", reading.name},
                       {"station", reading.station},
                       {"raw", int(reading.raw)},
                       {"line", line},
                       {"time", utcTime(reading.timeMs)}};
    const auto* reg = findServeRegister(reading.name);
    // A name that is not in the table leaves a default ServeValue and an empty unit; `raw` is
    // still there for the reader.
    const auto value = reg ? decodeServeValue(*reg, reading.raw) : ServeValue{};
    object.insert("unit", reg ? QString::fromUtf8(reg->entry().unit.data(),
                                                  qsizetype(reg->entry().unit.size()))
                              : QString());
    // This asks whether a number is present, not whether it differs from zero, so a reading of 0
    // goes out as 0.
    if (value.number) {
        object.insert("value", *value.number);
    } else if (!value.text.isEmpty()) {
        object.insert("value", value.text);
    } else {
        object.insert("value", QJsonValue::Null);
        object.insert("error", true);
    }
    return object;
}

QByteArray readingJson(const ServeReading& reading, const QString& line) {
    return QJsonDocument(readingObject(reading, line)).toJson(QJsonDocument::Compact);
}

QString readingTopic(const QString& prefix, const ServeReading& reading) {
    return prefix + u'/' + QString::number(reading.station) + u'/' + reading.name;
}
