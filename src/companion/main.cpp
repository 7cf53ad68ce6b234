// mk64d: the companion on the command line.
#include "client/output.h"
#include "companion/companion.h"
#include "platform/qtclock.h"
#include "platform/qttimer.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("mk64d");
    QCoreApplication::setApplicationVersion(MK64D_VERSION);
    reportBrokenPipes();
    QTextStream out(stdout);
    QTextStream err(stderr);
    QtTimerFactory timers;
    QtClock clock;
    const int code = runCompanion(QCoreApplication::arguments(), out, err, timers, clock);
    out.flush();
    err.flush();
    return code;
}
