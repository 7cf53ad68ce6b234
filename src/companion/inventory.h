#pragma once

#include "client/commandcontext.h"
#include "companion/portscan.h"

#include <vector>

// mk64d search --inventory: each module found with its random number and every setting, as
// `config save` has them, in one table (text or CSV) or as JSON. Ctrl+C (`interrupted`, set
// from the event loop) ends it after the request on the line, with the modules read so far.
int printInventory(const CommandContext& context, const std::vector<FoundModule>& found,
                   const bool& interrupted);
