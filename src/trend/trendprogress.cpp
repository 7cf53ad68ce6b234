/*
 * Rewrites one terminal line per reading: "\r" returns to its start and "\x1b[K" erases the old
 * text. m_written tells whether a line is showing, so a finish() by hand and the destructor's
 * clear it only once.
 */
#include "trend/trendprogress.h"

// A count of 0 turns the display off, which also keeps reading() from dividing by zero.
TrendProgress::TrendProgress(QTextStream& err, bool shown, qint64 count)
    : m_err(err), m_shown(shown && count > 0), m_count(count) {}

TrendProgress::~TrendProgress() {
    finish();
}

void TrendProgress::reading(qint64 taken, qint64 failed) {
    if (!m_shown)
        return;
    m_err << "\r\x1b[Kmk64d trend: reading " << taken << " of " << m_count << " ("
          << taken * 100 / m_count << " %)";
    if (failed > 0)
        m_err << ", " << failed << " failed";
    m_err.flush();
    m_written = true;
}

void TrendProgress::finish() {
    if (!m_written)
        return;
    m_err << "\r\x1b[K";
    m_err.flush();
    m_written = false;
}
