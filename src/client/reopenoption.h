#pragma once

#include "master/portreopener.h"

#include <QCommandLineParser>

#include <optional>

// The commands that keep reading (watch, trend) reopen a lost port with the back-off serve
// uses; --no-reopen ends them at the first loss instead.
void addReopenOption(QCommandLineParser& parser);
// The back-off for a lost port, or nullopt under --no-reopen.
std::optional<ReopenBackoff> reopenFrom(const QCommandLineParser& parser);
