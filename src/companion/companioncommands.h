#pragma once

#include "client/companioncommand.h"

#include <vector>

// mk64d's commands: the one-shot ones run here; `trend` and `serve` are handed over by name to
// the programs beside mk64d.
std::vector<CompanionCommand> companionCommands();
