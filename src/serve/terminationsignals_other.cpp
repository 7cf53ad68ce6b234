// Without POSIX signals the service ends with its process; nothing to watch here.
#include "serve/terminationsignals.h"

struct TerminationSignals::Watch {};

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent), m_watch(std::make_unique<Watch>()) {}

TerminationSignals::~TerminationSignals() = default;
