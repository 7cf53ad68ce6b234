/*
 * Runs the simulator as a child process and collects its output for the tests. The constructor
 * starts it, waitReady() waits for the lines it prints, and the destructor ends it.
 */
#include "simprocess.h"

#include <QTest>

SimProcess::SimProcess(const QStringList& extra, const QString& link) {
    m_link = link.isEmpty() ? m_dir.path() + "/mk64d" : link;
    // With --tcp the address is a second line after the path; with --tcp-only one line is all.
    if (extra.contains("--tcp-only"))
        m_expectedLines = 1;
    else if (extra.contains("--tcp"))
        ++m_expectedLines;
    m_process.start(MK64D_SIM_PATH, QStringList{"--link", m_link, "--verbose"} + extra);
}

SimProcess::~SimProcess() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool SimProcess::waitReady() {
    if (!m_process.waitForStarted(10000))
        return false;
    // At most 200 waits of 50 ms, some 10 s.
    for (int i = 0; i < 200 && printed().count('\n') < m_expectedLines; ++i)
        m_process.waitForReadyRead(50);
    return printed().count('\n') >= m_expectedLines;
}

QString SimProcess::printed() {
    m_out += QString::fromUtf8(m_process.readAllStandardOutput());
    return m_out;
}

QString SimProcess::log() {
    m_process.waitForReadyRead(20);
    m_err += QString::fromUtf8(m_process.readAllStandardError());
    return m_err;
}

bool SimProcess::waitEnded(int timeoutMs) {
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}
