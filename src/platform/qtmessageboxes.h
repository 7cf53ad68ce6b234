#pragma once

#include "platform/messageboxes.h"

class QWidget;

// Modal QMessageBox with an OK button; an empty title shows the application's title.
class QtMessageBoxes final : public MessageBoxes {
public:
    explicit QtMessageBoxes(QString applicationTitle, QWidget* parent = nullptr)
        : m_applicationTitle(std::move(applicationTitle)), m_parent(parent) {}
    void show(const QString& text, Icon icon, const QString& title = QString()) override;

private:
    QString m_applicationTitle;
    QWidget* m_parent;
};
