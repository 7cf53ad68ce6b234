#pragma once

// Finding and driving the console's controls by their object names in widget tests.
#include "ui/monitorview.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>

// The control `name` of `window`; the test stops when there is none.
template <typename T> T* control(const QWidget* window, const QString& name) {
    T* w = window ? window->findChild<T*>(name) : nullptr;
    if (!w)
        qFatal("no control %s", qPrintable(name));
    return w;
}

// A left click on button `name`, as the operator's.
inline void click(const QWidget* window, const QString& button) {
    QTest::mouseClick(control<QPushButton>(window, button), Qt::LeftButton);
}

// The text of the monitor pane.
inline QString monitorText(const QWidget* window) {
    return control<MonitorView>(window, QStringLiteral("txtMonitor"))->toPlainText();
}
