#pragma once

#include "client/commandcontext.h"

// mk64d readdress OLD NEW
int runReaddress(const CommandContext& context);
