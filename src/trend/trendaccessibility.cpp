#include "trend/trendaccessibility.h"

#include "trend/trendwindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QChartView>

namespace {

class ChartAccessible : public QAccessibleWidget {
public:
    explicit ChartAccessible(QWidget* view) : QAccessibleWidget(view, QAccessible::Chart) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description)
            if (const auto* window = qobject_cast<const TrendWindow*>(widget()->parentWidget()))
                return window->chartDescription();
        return QAccessibleWidget::text(t);
    }
};

// Qt asks with each class name of the object from its own up to QObject's. A window of plain
// QWidget would otherwise be a "filler", which a screen reader does not take for a window.
QAccessibleInterface* trendInterface(const QString& key, QObject* object) {
    if (key == QLatin1String("TrendWindow"))
        if (auto* window = qobject_cast<TrendWindow*>(object); window && window->isWindow())
            return new QAccessibleWidget(window, QAccessible::Window);
    if (key == QLatin1String("QChartView"))
        if (auto* view = qobject_cast<QChartView*>(object);
            view && qobject_cast<TrendWindow*>(view->parentWidget()))
            return new ChartAccessible(view);
    return nullptr;
}

} // namespace

void installTrendAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(trendInterface);
        return true;
    }();
    Q_UNUSED(installed);
}
