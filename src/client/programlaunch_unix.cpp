// Replaces this process by the program: the same process id, streams and signals, so Ctrl+C,
// SIGTERM, the exit code and a parent's wait (a shell's, systemd's) all reach the program that
// does the work.
#include "client/programlaunch.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

int launchProgram(const QString& program, const QString& command, QTextStream& err) {
    const QByteArray path = QFile::encodeName(program);
    // The program name stays the one this program was called by, so the program's help and
    // messages read as this one's.
    std::vector<QByteArray> arguments;
    for (const QString& argument : QCoreApplication::arguments())
        arguments.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    err.flush();
    ::execv(path.constData(), argv.data());
    err << "mk64d " << command << ": cannot start " << program << ": " << std::strerror(errno)
        << Qt::endl;
    return 2; // the command cannot run: as a usage error
}
