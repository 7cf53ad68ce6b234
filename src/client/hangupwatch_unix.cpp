#include "client/hangupwatch.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

int hangupPipe[2] = {-1, -1};

extern "C" void onHangup(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(hangupPipe[1], &byte, 1);
}

} // namespace

struct HangupWatch::Private {
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction oldHup {};
};

HangupWatch::HangupWatch(QObject* parent) : QObject(parent), d(new Private) {
    if (hangupPipe[0] >= 0 || ::pipe2(hangupPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    d->notifier = std::make_unique<QSocketNotifier>(hangupPipe[0], QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(hangupPipe[0], bytes, sizeof bytes) > 0) {
        }
        emit hungUp();
    });
    struct sigaction action {};
    action.sa_handler = onHangup;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, &d->oldHup);
}

HangupWatch::~HangupWatch() {
    if (d->notifier) {
        sigaction(SIGHUP, &d->oldHup, nullptr);
        d->notifier.reset();
        ::close(hangupPipe[0]);
        ::close(hangupPipe[1]);
        hangupPipe[0] = hangupPipe[1] = -1;
    }
    delete d;
}
