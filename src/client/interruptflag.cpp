#include "client/interruptflag.h"

#include <QCoreApplication>

InterruptFlag::InterruptFlag() {
    QObject::connect(&m_watch, &InterruptWatch::interrupted, [this] { m_set = true; });
}

bool InterruptFlag::isSet() const {
    QCoreApplication::processEvents(); // a Ctrl+C that came between two requests
    return m_set;
}
