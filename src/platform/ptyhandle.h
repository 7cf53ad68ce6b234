#pragma once

#include <QtGlobal>

// Whether an open device handle is a pseudo-terminal; false where there are none (or on a
// system that has no way to tell).
bool handleIsPseudoTerminal(qintptr handle);
