#include "client/interruptwatch.h"

#include <QTimer>

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> interruptSeen{false};

extern "C" void onInterrupt(int) {
    interruptSeen = true;
}

} // namespace

struct InterruptWatch::Private {
    QTimer poll;
};

// Without a self-pipe the flag set by the handler is looked at on a short poll.
InterruptWatch::InterruptWatch(QObject* parent) : QObject(parent), d(new Private) {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    connect(&d->poll, &QTimer::timeout, this, [this] {
        if (interruptSeen.exchange(false))
            emit interrupted();
    });
    d->poll.start(50);
}

InterruptWatch::~InterruptWatch() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete d;
}
