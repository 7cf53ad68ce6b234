#include "platform/qtmessageboxes.h"

#include <QMessageBox>

void QtMessageBoxes::show(const QString& text, Icon icon, const QString& title) {
    QMessageBox box(icon == Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
                    title.isEmpty() ? m_applicationTitle : title, text, QMessageBox::Ok, m_parent);
    box.exec();
}
