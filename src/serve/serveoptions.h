#pragma once

#include "client/result.h"

#include <QCommandLineParser>
#include <QString>

// `mk64d serve`'s usage line and summary are the client's serveSibling, which mk64d shows.

// The serve command's own options, beside the common ones.
void addServeOptions(QCommandLineParser& parser);

// Longest --line-name: a label value and an MQTT field, not a text.
constexpr qsizetype kLineNameMax = 64;

// The line's name: --line-name, or `port` (the port as given) without it.
Result<QString> lineName(const QCommandLineParser& parser, const QString& port);
