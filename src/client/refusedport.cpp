#include "client/refusedport.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

QString refusedPortHint(const QString& reason) {
    if (!reason.endsWith(QLatin1String("Permission denied")))
        return {};
    // The reason is "[cannot open ]DEVICE: Permission denied".
    QString device = reason.section(QLatin1String(": "), -2, -2);
    if (device.startsWith(QLatin1String("cannot open ")))
        device = device.mid(12);
#ifdef Q_OS_UNIX
    // A port this user may open is refused because another program holds it (its lock file).
    if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0)
        return QStringLiteral("another program has the port open: end it and try again");
#endif
    QString group = QFileInfo(device).group();
    if (group.isEmpty() || group == QLatin1String("root"))
        group = QStringLiteral("dialout");
    const QString user = qEnvironmentVariable("USER", QStringLiteral("$USER"));
    return QStringLiteral("the port is for the group %1: join it with \"adduser %2 %1\" (as "
                          "root, or with sudo) and log in again")
        .arg(group, user);
}

QString withRefusedPortHint(const QString& reason) {
    const QString hint = refusedPortHint(reason);
    return hint.isEmpty() ? reason : reason + QLatin1String("; ") + hint;
}
