// Runs the program as a child with this program's streams and returns its exit code.
#include "client/programlaunch.h"

#include <QCoreApplication>
#include <QProcess>

int launchProgram(const QString& program, const QString& command, QTextStream& err) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setInputChannelMode(QProcess::ForwardedInputChannel);
    err.flush();
    child.start(program, QCoreApplication::arguments().mid(1));
    if (!child.waitForStarted(-1)) {
        err << "mk64d " << command << ": cannot start " << program << ": " << child.errorString()
            << Qt::endl;
        return 2; // the command cannot run: as a usage error
    }
    child.waitForFinished(-1);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}
