#pragma once

#include <QList>
#include <QString>

#include <optional>

// Station addresses as "1,2,5-8": each 1 to `highest` (247 on a serial line, 255 for Modbus TCP
// unit ids), in the order given, each once. Nothing, with the reason in `error`, for anything
// else.
std::optional<QList<int>> parseStationList(const QString& text, QString* error, int highest = 247);
