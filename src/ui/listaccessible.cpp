#include "ui/listaccessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

ListAccessible::ListAccessible(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {
    addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
}

QComboBox* ListAccessible::list() const {
    return static_cast<QComboBox*>(widget());
}

bool ListAccessible::nameCarriesEntry() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return true;
#else
    return false;
#endif
}

QString ListAccessible::caption() const {
    const QString own = list()->accessibleName();
    if (!own.isEmpty())
        return own;
    for (const QWidget* w = list()->parentWidget(); w; w = w->parentWidget())
        if (const auto* frame = qobject_cast<const QGroupBox*>(w))
            return frame->title();
    return QString();
}

QString ListAccessible::entry() const {
    return list()->isEditable() && list()->lineEdit() ? list()->lineEdit()->text()
                                                      : list()->currentText();
}

QString ListAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name: {
        const QString shown = entry();
        if (!nameCarriesEntry() || shown.isEmpty())
            return caption();
        return caption() + QLatin1Char(' ') + shown;
    }
    case QAccessible::Value:
        return entry();
    default:
        return QAccessibleWidget::text(t);
    }
}

void* ListAccessible::interface_cast(QAccessible::InterfaceType t) {
    // Elsewhere the value text is read, and a numeric value would read as a range.
    if (t == QAccessible::ValueInterface && nameCarriesEntry())
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QVariant ListAccessible::currentValue() const {
    return list()->currentIndex();
}

void ListAccessible::setCurrentValue(const QVariant& value) {
    bool ok = false;
    const int index = value.toInt(&ok);
    if (ok && index >= 0 && index < list()->count())
        list()->setCurrentIndex(index);
}

QVariant ListAccessible::maximumValue() const {
    return std::max(list()->count() - 1, 0);
}

QVariant ListAccessible::minimumValue() const {
    return 0;
}

QVariant ListAccessible::minimumStepSize() const {
    return 1;
}

int ListAccessible::childCount() const {
    return list()->isEditable() && list()->lineEdit() ? 2 : 1;
}

QAccessibleInterface* ListAccessible::child(int index) const {
    if (index == 0)
        return QAccessible::queryAccessibleInterface(list()->view());
    if (index == 1 && list()->isEditable() && list()->lineEdit())
        return QAccessible::queryAccessibleInterface(list()->lineEdit());
    return nullptr;
}

int ListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    if (child->object() == list()->view())
        return 0;
    if (list()->isEditable() && child->object() == list()->lineEdit())
        return 1;
    return -1;
}

QStringList ListAccessible::actionNames() const {
    return {showMenuAction(), pressAction()};
}

void ListAccessible::doAction(const QString& actionName) {
    if (actionName == showMenuAction() || actionName == pressAction()) {
        if (list()->view()->isVisible())
            list()->hidePopup();
        else
            list()->showPopup();
    }
}
