#include "qteventpump.h"

#include <QCoreApplication>

void QtEventPump::processPending() { QCoreApplication::processEvents(); }
