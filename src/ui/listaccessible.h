#pragma once

#include <QAccessibleWidget>

class QComboBox;

// What assistive technology reads of a drop-down list of the console: its own name (its
// accessible name, else the caption of the frame that holds it) and the chosen entry as its
// value, where Qt's own interface on Linux gives the entry as the name. Its children are the
// entry list that drops down and, for an editable list, its text box; pressing it opens the
// list.
class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(QComboBox* list);

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QComboBox* list() const;
};
