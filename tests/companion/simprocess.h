#pragma once

#include "support/programrun.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// One running mk64d-sim with --verbose, serving at a symbolic link in a temporary folder (or at
// `link`, where given); stopped whatever happens.
class SimProcess {
public:
    explicit SimProcess(const QStringList& extra = {}, const QString& link = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Waits until it has printed what it serves; false when it did not start.
    bool waitReady();
    QString link() const { return m_link; }
    // What it printed on standard output (the path, and the TCP address when it serves one).
    QString printed();
    // Its log so far: RX and TX lines of every frame.
    QString log();
    // Waits until it has ended by itself (a vanished port ends it); false after `timeoutMs`.
    bool waitEnded(int timeoutMs);

private:
    QTemporaryDir m_dir;
    QString m_link;
    QProcess m_process;
    QString m_out, m_err;
    int m_expectedLines = 1;
};

// Runs mk64d to its end.
inline ProgramRun runMk64d(const QStringList& arguments, int timeoutMs = 30000) {
    return runProgram(MK64D_PATH, arguments, timeoutMs);
}
