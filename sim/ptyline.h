#pragma once

#include <optional>

// Line settings of a terminal as its users set them (read through termios2, which also
// carries rates outside the B-constants, such as 56000).
struct PtyLine {
    long baud = 0;
    int dataBits = 8;
    bool parity = false;
    bool oddParity = false;
    bool twoStopBits = false;
    // Start bit, data bits, parity bit, stop bits.
    int bitsPerChar() const { return 1 + dataBits + (parity ? 1 : 0) + (twoStopBits ? 2 : 1); }
};

std::optional<PtyLine> readPtyLine(int fd);
// Raw 8-bit line at `baud`, receiver on, modem lines ignored.
bool setRawPtyLine(int fd, long baud);
// Whether the terminal holds a parity setting (some kernels refuse parity on a pseudo-terminal).
bool ptyKeepsParity(int fd);
// Bytes received on the terminal and not yet read by anyone holding it open.
int ptyInputPending(int fd);
