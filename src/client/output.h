#pragma once

#include "master/registernames.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

// One CSV field: quoted when it holds a comma, a quote or a line break.
QString csvField(const QString& text);
QString csvLine(const QStringList& fields);
// A register's value for JSON: a number where the text is one, else the text.
QJsonValue jsonValue(const RegisterName& reg, std::uint16_t raw);
QString valueText(const RegisterName& reg, std::uint16_t raw);
QString nameOf(const RegisterName& reg);
