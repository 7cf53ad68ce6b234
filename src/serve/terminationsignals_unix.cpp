// POSIX signals through a self-pipe: the handler only writes the signal's number, and a socket
// notifier reads it on the event loop's thread.
#include "serve/terminationsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipeEnds[2] = {-1, -1};

extern "C" void onSignal(int signalNumber) {
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // write() may change errno, and the code this handler interrupted may be about to read it, so
    // the old value is put back.
    const int saved = errno;
    (void)!::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

struct TerminationSignals::Watch {
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previousTerm {};
    struct sigaction previousInt {};
};

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent), m_watch(std::make_unique<Watch>()) {
    // The pipe is made once and kept, so a later instance uses the same two ends. O_NONBLOCK keeps
    // the handler from stalling on a full pipe and lets the read loop below end once the pipe is
    // empty. If pipe2() fails, no handler is installed and both signals keep the effect they had.
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_watch->notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_watch->notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeEnds[0], &byte, 1) == 1)
            emit received(byte);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &m_watch->previousTerm);
    sigaction(SIGINT, &action, &m_watch->previousInt);
}

TerminationSignals::~TerminationSignals() {
    // Without a notifier the constructor installed nothing, and the saved actions hold no earlier
    // handler to restore.
    if (!m_watch->notifier)
        return;
    sigaction(SIGTERM, &m_watch->previousTerm, nullptr);
    sigaction(SIGINT, &m_watch->previousInt, nullptr);
}
