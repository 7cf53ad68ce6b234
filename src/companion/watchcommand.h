#pragma once

#include "client/commandcontext.h"

#include <QCommandLineParser>

// mk64d watch NAME... [--interval MS] [--count N] [--output FILE]
void addWatchOptions(QCommandLineParser& parser);
int runWatch(const CommandContext& context);
