/*
 * Hands the calling thread's pending events to Qt's dispatcher at once.
 */
#include "platform/qteventpump.h"

#include <QCoreApplication>

void QtEventPump::processPending() {
    QCoreApplication::processEvents();
}
