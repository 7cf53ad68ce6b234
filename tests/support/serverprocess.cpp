/*
 * Runs a peer program for the object's lifetime and gathers its two output streams in separate
 * strings. The waits poll in short turns and add to those strings, so text that arrived early is
 * still found later.
 */
#include "support/serverprocess.h"

namespace {
// 400 turns of 50 ms bound a wait at about 20 s.
constexpr int kTurns = 400; // of at most 50 ms each
}

ServerProcess::ServerProcess(const QString& program, const QStringList& arguments) {
    m_process.start(program, arguments);
}

ServerProcess::~ServerProcess() {
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

bool ServerProcess::waitReady() {
    for (int i = 0;
         i < kTurns && !m_out.contains('\n') && m_process.state() != QProcess::NotRunning; ++i) {
        m_process.waitForReadyRead(50);
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
    }
    return m_out.contains('\n');
}

bool ServerProcess::waitLogged(const QString& text) {
    for (int i = 0; i < kTurns && !errors().contains(text); ++i)
        m_process.waitForReadyRead(50);
    return m_err.contains(text);
}

// QProcess hands out each byte once, so the text is accumulated here.
QString ServerProcess::errors() {
    m_err += QString::fromUtf8(m_process.readAllStandardError());
    return m_err;
}
