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

QString ListAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name: {
        const QString own = list()->accessibleName();
        if (!own.isEmpty())
            return own;
        for (const QWidget* w = list()->parentWidget(); w; w = w->parentWidget())
            if (const auto* frame = qobject_cast<const QGroupBox*>(w))
                return frame->title();
        return QString();
    }
    case QAccessible::Value:
        return list()->isEditable() && list()->lineEdit() ? list()->lineEdit()->text()
                                                          : list()->currentText();
    default:
        return QAccessibleWidget::text(t);
    }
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
