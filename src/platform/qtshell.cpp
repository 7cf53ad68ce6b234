#include "platform/qtshell.h"

#include <QDesktopServices>
#include <QUrl>

void QtShell::open(const QString& target, const QString& directory, int showCommand) {
    // The desktop decides how the handler is shown and where it runs.
    Q_UNUSED(directory);
    Q_UNUSED(showCommand);
    QDesktopServices::openUrl(QUrl::fromUserInput(target));
}
