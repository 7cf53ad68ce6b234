#pragma once

#include "client/commandcontext.h"

// mk64d config save FILE | apply FILE [--addresses LIST] [--dry-run]
void addConfigOptions(QCommandLineParser& parser);
int runConfig(const CommandContext& context);
