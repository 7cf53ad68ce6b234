#include "platform/qtmessageboxes.h"

#include <QFile>
#include <QMessageBox>

namespace {

// A script that runs the console unattended (scripts/run under Xvfb) names a file in
// MK64D_MESSAGE_BOX_LOG and reads from it what a modal box waits over: one line per box,
// its title and its text. The box itself shows and waits as ever.
void logBox(const QString& title, const QString& text) {
    const QString path = qEnvironmentVariable("MK64D_MESSAGE_BOX_LOG");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        file.write((title + QLatin1Char('\t') + QString(text).replace(QLatin1Char('\n'), ' ') +
                    QLatin1Char('\n'))
                       .toUtf8());
}

} // namespace

void QtMessageBoxes::show(const QString& text, Icon icon, const QString& title) {
    QMessageBox box(icon == Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
                    title.isEmpty() ? m_applicationTitle : title, text, QMessageBox::Ok, m_parent);
    logBox(box.windowTitle(), text);
    box.exec();
}
