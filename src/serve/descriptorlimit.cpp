/*
 * Raises the process's soft descriptor limit as far as the system lets it, then works out how many
 * HTTP connections fit below it. A limit that cannot be read stays at -1, and a raise that fails
 * leaves the old one in force.
 */
#include "serve/descriptorlimit.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <limits>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

DescriptorLimit DescriptorLimit::raise() {
    DescriptorLimit limit;
#ifdef Q_OS_UNIX
    rlimit now{};
    if (getrlimit(RLIMIT_NOFILE, &now) != 0)
        return limit;
    rlim_t target = now.rlim_max;
    if (target == RLIM_INFINITY) {
        // Linux refuses an unlimited soft limit; its ceiling is fs.nr_open.
        QFile nrOpen(QStringLiteral("/proc/sys/fs/nr_open"));
        bool ok = false;
        const qint64 ceiling =
            nrOpen.open(QIODevice::ReadOnly) ? nrOpen.readAll().trimmed().toLongLong(&ok) : 0;
        // Without a readable positive ceiling the target equals the current soft limit, so the
        // raise below is skipped.
        target = ok && ceiling > 0 ? rlim_t(ceiling) : now.rlim_cur;
    }
    if (target > now.rlim_cur) {
        rlimit raised = now;
        raised.rlim_cur = target;
        // Copied only on success, so the result reports the limit that really holds.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            now = raised;
    }
    const auto value = [](rlim_t v) {
        return v == RLIM_INFINITY ? std::numeric_limits<qint64>::max() : qint64(v);
    };
    limit.soft = value(now.rlim_cur);
    limit.hard = value(now.rlim_max);
    // Linux lists them in /proc/self/fd (the listing's own descriptor included).
    const QDir fds(QStringLiteral("/proc/self/fd"));
    if (fds.exists())
        limit.open = fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
#endif
    return limit;
}

int DescriptorLimit::httpConnections(int wanted) const {
    if (soft < 0)
        return std::max(1, wanted);
    // An unknown open count (-1) is taken as 0. With soft 64 and 20 open, 64 - 20 - 16 leaves 28
    // connections.
    const qint64 free = soft - std::max<qint64>(open, 0) - kReserve;
    return int(std::clamp<qint64>(free, 1, std::max(1, wanted)));
}
