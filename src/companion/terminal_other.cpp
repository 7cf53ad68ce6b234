#include "companion/terminal.h"

bool standardErrorIsTerminal() {
    return false;
}
