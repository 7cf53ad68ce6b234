#pragma once

#include "client/commandcontext.h"
#include "companion/portscan.h"

#include <vector>

// mk64d search --inventory: each module found with its random number and every setting, as
// `config save` has them, in one table (text or CSV) or as JSON. Ctrl+C ends it after the
// request on the line: the modules not read yet keep their rows, said interrupted (exit 130).
int printInventory(const CommandContext& context, const std::vector<FoundModule>& found);
