/*
 * Fires once at a deadline on the steady clock, woken by a Linux timerfd or, where there is none,
 * by a QTimer. Both wake-ups lead to check(), which compares the clock with the deadline, so an
 * early wake-up cannot emit expired(). startAt() and stop() set m_active, without which check()
 * does nothing.
 */
#include "platform/qtprecisetimer.h"

#include <QSocketNotifier>

#include <algorithm>
#include <chrono>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace {

std::int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

QtPreciseTimer::QtPreciseTimer() {
    m_fallback.setSingleShot(true);
    m_fallback.setTimerType(Qt::PreciseTimer);
    connect(&m_fallback, &QTimer::timeout, this, &QtPreciseTimer::check);
#ifdef Q_OS_LINUX
    // On failure m_notifier stays null, which sends startAt() to the QTimer.
    m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        m_notifier->setEnabled(false);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            std::uint64_t expirations = 0;
            // The read clears the expiry; left unread, the descriptor would stay readable and wake
            // the loop again and again.
            [[maybe_unused]] const auto n = ::read(m_fd, &expirations, sizeof expirations);
            check();
        });
    }
#endif
}

QtPreciseTimer::~QtPreciseTimer() {
#ifdef Q_OS_LINUX
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

void QtPreciseTimer::startAt(std::int64_t deadlineUs) {
    m_active = true;
    m_deadlineUs = deadlineUs;
#ifdef Q_OS_LINUX
    if (m_notifier) {
        // An absolute deadline of 0 would disarm the timer: a past one is at least 1 ns.
        itimerspec spec{};
        const std::int64_t at = std::max<std::int64_t>(deadlineUs, 0);
        spec.it_value.tv_sec = at / 1000000;
        // A deadline of 2500007 µs gives 2 s and 500007000 ns.
        spec.it_value.tv_nsec = (at % 1000000) * 1000 + (at == 0 ? 1 : 0);
        timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr);
        m_notifier->setEnabled(true);
        return;
    }
#endif
    const std::int64_t leftUs = deadlineUs - steadyUs();
    // Rounded down: with 2700 µs left it waits 2 ms, and check() sees to the remaining 700 µs.
    m_fallback.start(static_cast<int>(std::max<std::int64_t>(0, leftUs / 1000)));
}

void QtPreciseTimer::stop() {
    m_active = false;
    m_fallback.stop();
#ifdef Q_OS_LINUX
    if (m_notifier) {
        const itimerspec off{};
        timerfd_settime(m_fd, 0, &off, nullptr);
        m_notifier->setEnabled(false);
    }
#endif
}

void QtPreciseTimer::check() {
    if (!m_active)
        return;
    if (steadyUs() < m_deadlineUs) {
        // Early by a fraction of a millisecond: the loop's next passes wait it out.
        m_fallback.start(0);
        return;
    }
    // Stopped before the signal, so that a slot can arm the timer again with startAt().
    stop();
    emit expired();
}

std::int64_t QtPreciseTimers::nowUs() const {
    return steadyUs();
}

std::unique_ptr<PreciseTimer> QtPreciseTimers::createPreciseTimer() {
    return std::make_unique<QtPreciseTimer>();
}
