#pragma once

#include "client/commandcontext.h"

// mk64d ports: the serial ports as the console numbers them.
int runPorts(const CommandContext& context);
