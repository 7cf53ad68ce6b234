/*
 * Reads and changes terminal settings through the kernel's termios2 calls, where a rate is a plain
 * number. The functions keep no state and work on a descriptor the caller owns. A failed ioctl
 * comes back as an empty result, false or 0, depending on the function.
 */
#include "sim/ptyline.h"

// termios2 lives in the kernel's headers, which clash with <termios.h>: this file uses
// those alone.
#include <asm/termbits.h>
#include <sys/ioctl.h>

std::optional<PtyLine> readPtyLine(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return std::nullopt;
    PtyLine line;
    line.baud = static_cast<long>(t.c_ospeed);
    switch (t.c_cflag & CSIZE) {
    case CS5:
        line.dataBits = 5;
        break;
    case CS6:
        line.dataBits = 6;
        break;
    case CS7:
        line.dataBits = 7;
        break;
    default:
        line.dataBits = 8;
    }
    line.parity = (t.c_cflag & PARENB) != 0;
    line.oddParity = (t.c_cflag & PARODD) != 0;
    line.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    return line;
}

bool setRawPtyLine(int fd, long baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The old size and rate bits must be cleared first, or they would mix with the new ones.
    // BOTHER then makes the kernel take the rate from the speed fields, so 56000 works without a
    // B-constant.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CBAUD | CBAUDEX);
    t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER;
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
    // A blocking read waits for at least one byte, with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool ptyKeepsParity(int fd) {
    struct termios2 saved {};
    if (ioctl(fd, TCGETS2, &saved) != 0)
        return false;
    struct termios2 t = saved;
    t.c_cflag |= PARENB;
    // The set call can succeed while the driver drops the bit, so the settings are read back and
    // checked.
    const bool kept =
        ioctl(fd, TCSETS2, &t) == 0 && ioctl(fd, TCGETS2, &t) == 0 && (t.c_cflag & PARENB) != 0;
    // Restored whether or not the trial worked.
    ioctl(fd, TCSETS2, &saved);
    return kept;
}

int ptyInputPending(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}
