// Hands the process over to the trend program: the same process id, streams and signals, so
// Ctrl+C, the exit code and a parent's wait all reach the program that does the work.
#include "trend/trendoptions.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

int launchTrendProgram(QTextStream& err) {
    const QString program = trendProgramPath();
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> arguments{path};
    for (const QString& argument : QCoreApplication::arguments().mid(1))
        arguments.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    err.flush();
    ::execv(path.constData(), argv.data());
    err << "mk64d trend: cannot start " << program << ": " << std::strerror(errno) << Qt::endl;
    return 2; // the command cannot run: as a usage error
}
