#pragma once

#include "master/registernames.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

struct CommandContext;

// One CSV field: quoted when it holds a comma, a quote or a line break.
QString csvField(const QString& text);
QString csvLine(const QStringList& fields);
// A register's value for JSON: a number where the text is one, else the text.
QJsonValue jsonValue(const RegisterName& reg, std::uint16_t raw);
QString valueText(const RegisterName& reg, std::uint16_t raw);
QString nameOf(const RegisterName& reg);

// Flushes the stream; the reason when not all that was written reached its file (a full disk,
// /dev/full, a closed pipe).
std::optional<QString> flushFailure(QTextStream& stream);
// Flushes the command's standard output: `code` when all of it was written, else a message on
// standard error and the device-error code.
int finishOutput(const CommandContext& context, const char* command, int code);
// A closed pipe or a file size limit (ulimit -f) then fails the write ("Broken pipe", "File too
// large"), to be reported, instead of ending the process unseen.
void reportBrokenPipes();
