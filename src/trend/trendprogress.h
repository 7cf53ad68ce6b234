#pragma once

#include <QTextStream>

// How far a trend without a window (--count N --png FILE) is, on standard error when that is a
// terminal: one line rewritten at each reading and cleared at the end, so that a run of minutes
// is not silent. Nothing elsewhere (a pipe, a log, a service's journal).
class TrendProgress {
public:
    TrendProgress(QTextStream& err, bool shown, qint64 count);
    ~TrendProgress();
    TrendProgress(const TrendProgress&) = delete;
    TrendProgress& operator=(const TrendProgress&) = delete;

    // The `taken`th reading of `count` is in; `failed` of them so far were not ok.
    void reading(qint64 taken, qint64 failed);
    // Clears the line (also on destruction).
    void finish();

private:
    QTextStream& m_err;
    bool m_shown;
    bool m_written = false;
    qint64 m_count;
};
