#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A peer program run as the test's child that prints the address it serves on its first line
// of standard output; stopped (SIGTERM, then SIGKILL) whatever happens.
class ServerProcess {
public:
    ServerProcess(const QString& program, const QStringList& arguments);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Waits until it has printed its first line; false when it ended or took too long.
    bool waitReady();
    // Its first line.
    QString printed() const { return m_out.section('\n', 0, 0).trimmed(); }
    // Waits until its standard error holds the text (false after a generous bound).
    bool waitLogged(const QString& text);
    // Its standard error so far.
    QString errors();

private:
    QProcess m_process;
    QString m_out, m_err;
};
