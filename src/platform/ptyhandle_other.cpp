#include "platform/ptyhandle.h"

// Windows has no pseudo-terminals that act as serial ports: every refusal is a failure.
bool handleIsPseudoTerminal(qintptr) {
    return false;
}
