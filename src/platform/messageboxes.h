#pragma once

#include <QString>

// Modal message boxes with an OK button alone. An empty title shows the application's title.
class MessageBoxes {
public:
    enum class Icon { None, Information };
    virtual ~MessageBoxes() = default;
    // Returns when the operator has closed the box.
    virtual void show(const QString& text, Icon icon, const QString& title = QString()) = 0;
};
