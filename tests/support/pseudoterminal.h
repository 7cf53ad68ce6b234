#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair for tests: the console opens the device path, the test plays the
// other end on the master side (non-blocking).
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isValid() const { return m_master >= 0; }
    const QString& devicePath() const { return m_devicePath; }
    int masterFd() const { return m_master; }

    // Writes all of `bytes` to the console's side; false on a failure.
    bool write(const QByteArray& bytes);
    // Reads what the console has written so far, without waiting.
    QByteArray readAvailable();
    // Closes the master side: to the console the device has gone, as an unplugged adapter.
    void closeMaster();

    // Line settings the console applied, as the master side sees them.
    bool lineSettings(unsigned& speed, bool& twoStopBits, unsigned& charSize) const;

private:
    int m_master = -1;
    QString m_devicePath;
};
