/*
 * Opens a pty pair, keeps only its master descriptor and device path, and moves bytes through the
 * master without blocking. A descriptor of -1 marks both a failed open and a closed master, and
 * the methods check it before they touch the descriptor.
 */
#include "support/pseudoterminal.h"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal() {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return;
    // Raw mode stops the line discipline from echoing the test's bytes back to the master or
    // translating line ends, which would corrupt binary frames.
    termios raw{};
    if (::tcgetattr(slave, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
    }
    ::close(slave); // the device stays while the master is open
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    m_devicePath = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal() {
    closeMaster();
}

bool PseudoTerminal::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n =
            ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A full buffer (EAGAIN) also ends here, and the part written before it stays written.
        if (n <= 0)
            return false;
        done += n;
    }
    return done == bytes.size();
}

QByteArray PseudoTerminal::readAvailable() {
    QByteArray out;
    char chunk[4096];
    while (m_master >= 0) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing more to read, end of file and an error all end the loop; what was gathered is
        // returned.
        if (n <= 0)
            break;
        out.append(chunk, n);
    }
    return out;
}

void PseudoTerminal::closeMaster() {
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

bool PseudoTerminal::lineSettings(unsigned& speed, bool& twoStopBits, unsigned& charSize) const {
    termios t{};
    if (m_master < 0 || ::tcgetattr(m_master, &t) != 0)
        return false;
    // These are termios codes, not numbers: B9600 rather than 9600, CS8 rather than 8.
    speed = static_cast<unsigned>(::cfgetospeed(&t));
    twoStopBits = (t.c_cflag & CSTOPB) != 0;
    charSize = static_cast<unsigned>(t.c_cflag & CSIZE);
    return true;
}
