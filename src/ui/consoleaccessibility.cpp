#include "ui/consoleaccessibility.h"

#include "ui/listaccessible.h"
#include "ui/monitoraccessible.h"
#include "ui/monitorview.h"

#include <QAccessible>
#include <QComboBox>

namespace {

// Qt asks with each class name of the object from its own up to QObject's, so a list gets its
// interface by "QComboBox" and the monitor by its own name.
QAccessibleInterface* consoleInterface(const QString& key, QObject* object) {
    if (key == QLatin1String("MonitorView"))
        if (auto* view = qobject_cast<MonitorView*>(object))
            return new MonitorAccessible(view);
    if (key == QLatin1String("QComboBox"))
        if (auto* list = qobject_cast<QComboBox*>(object))
            return new ListAccessible(list);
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
