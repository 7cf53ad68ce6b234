#pragma once

#include <QtGlobal>

// Whether the open device is a pseudo-terminal slave, which has no modem lines and on some
// kernels refuses a parity setting.
bool isPseudoTerminal(qintptr handle);
