#pragma once

#include "client/commandcontext.h"

// mk64d write NAME=VALUE...
int runWrite(const CommandContext& context);
