// Runs the trend program as a child with this program's streams and returns its exit code.
#include "trend/trendoptions.h"

#include <QCoreApplication>
#include <QProcess>

int launchTrendProgram(QTextStream& err) {
    const QString program = trendProgramPath();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setInputChannelMode(QProcess::ForwardedInputChannel);
    err.flush();
    child.start(program, QCoreApplication::arguments().mid(1));
    if (!child.waitForStarted(-1)) {
        err << "mk64d trend: cannot start " << program << ": " << child.errorString() << Qt::endl;
        return 2; // the command cannot run: as a usage error
    }
    child.waitForFinished(-1);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}
