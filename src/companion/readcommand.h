#pragma once

#include "client/commandcontext.h"

// mk64d read NAME... | all
int runRead(const CommandContext& context);
