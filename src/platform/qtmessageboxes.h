#pragma once

#include "messageboxes.h"

class QWidget;

// Modal QMessageBox with an OK button; an empty title shows the application's display name.
class QtMessageBoxes final : public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget* parent = nullptr) : m_parent(parent) {}
    void show(const QString& text, Icon icon, const QString& title = QString()) override;

private:
    QWidget* m_parent;
};
