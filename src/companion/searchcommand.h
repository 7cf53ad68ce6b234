#pragma once

#include "client/commandcontext.h"

#include <QCommandLineParser>

// mk64d search [--ports LIST] [--rates LIST] [--addresses RANGE] [--answer-ms MS]
void addSearchOptions(QCommandLineParser& parser);
int runSearch(const CommandContext& context);
