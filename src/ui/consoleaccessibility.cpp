#include "ui/consoleaccessibility.h"

#include "ui/listaccessible.h"
#include "ui/monitoraccessible.h"
#include "ui/monitorview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace {

// Qt asks with each class name of the object from its own up to QObject's, so a list gets its
// interface by "QComboBox" and the monitor and the windows by their own names. A window of
// plain QWidget would otherwise be a "filler", which a screen reader does not take for a
// window.
QAccessibleInterface* consoleInterface(const QString& key, QObject* object) {
    if (key == QLatin1String("MonitorView"))
        if (auto* view = qobject_cast<MonitorView*>(object))
            return new MonitorAccessible(view);
    if (key == QLatin1String("QComboBox"))
        if (auto* list = qobject_cast<QComboBox*>(object))
            return new ListAccessible(list);
    if (key == QLatin1String("frmMain") || key == QLatin1String("frmSplash"))
        if (auto* window = qobject_cast<QWidget*>(object); window && window->isWindow())
            return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

} // namespace

void installConsoleAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(consoleInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

void announceListEntries(QWidget* window) {
    if (!ListAccessible::nameCarriesEntry())
        return;
    for (QComboBox* list : window->findChildren<QComboBox*>())
        QObject::connect(list, &QComboBox::currentTextChanged, list, [list] {
            if (!QAccessible::isActive())
                return;
            QAccessibleEvent named(list, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&named);
        });
}
