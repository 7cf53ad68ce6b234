#pragma once

#include <QAccessibleWidget>

class QComboBox;

// What assistive technology reads of a drop-down list of the console. Its caption (its
// accessible name, else the title of the frame that holds it) names it; the chosen entry is its
// value. Where the platform's bridge passes a list's value text on to no screen reader (Qt's
// AT-SPI bridge on Linux), the name carries the entry after the caption ("串口波特率 9600") and
// the entry's position is a numeric value, whose change the bridge does announce. Its children
// are the entry list that drops down and, for an editable list, its text box; pressing it opens
// the list.
class ListAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ListAccessible(QComboBox* list);

    // The caption alone.
    QString caption() const;
    // The entry shown: the chosen entry, or an editable list's text.
    QString entry() const;

    QString text(QAccessible::Text t) const override;
    void* interface_cast(QAccessible::InterfaceType t) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

    // QAccessibleValueInterface: the chosen entry's position (-1 for none).
    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

    // True where the name carries the entry.
    static bool nameCarriesEntry();

private:
    QComboBox* list() const;
};
