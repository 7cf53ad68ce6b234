/*
 * Answers false for every handle, so no device counts as a pseudo-terminal here.
 */
#include "master/ptydevice.h"

bool isPseudoTerminal(qintptr) {
    return false;
}
