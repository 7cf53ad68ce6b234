#pragma once

#include <optional>

// Line settings of a terminal as its users set them (read through termios2, which also
// carries rates outside the B-constants, such as 56000).
struct PtyLine {
    long baud = 0;
    bool parity = false;
    bool oddParity = false;
    bool twoStopBits = false;
};

std::optional<PtyLine> readPtyLine(int fd);
// Raw 8-bit line at `baud`, receiver on, modem lines ignored.
bool setRawPtyLine(int fd, long baud);
// Bytes received on the terminal and not yet read by anyone holding it open.
int ptyInputPending(int fd);
