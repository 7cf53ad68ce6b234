#include "client/programlaunch.h"

#include <QCoreApplication>
#include <QDir>

QString siblingProgramPath(const QString& name) {
    QString file = name;
#ifdef Q_OS_WIN
    file += QStringLiteral(".exe");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(file);
}
