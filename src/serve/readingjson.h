#pragma once

#include "serve/servereading.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// A reading as one JSON object: name, value (number in the unit, text for parity and
// sensor type, null with "error": true for the error value), unit, raw (the register's word,
// 0 to 65535, always a number), station, line and the time of the answer in UTC
// ("2026-12-31T08:41:50.123Z").
QJsonObject readingObject(const ServeReading& reading, const QString& line);
// The same, as compact JSON text.
QByteArray readingJson(const ServeReading& reading, const QString& line);

// PREFIX/<station>/<name>
QString readingTopic(const QString& prefix, const ServeReading& reading);

// Unix ms as ISO 8601 UTC with milliseconds.
QString utcTime(qint64 timeMs);
