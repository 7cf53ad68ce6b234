#pragma once

#include "trend/trendreading.h"
#include "trend/trendstatistics.h"

#include <cstddef>
#include <cstdint>
#include <deque>

// A point of a register's line, or a gap: a failed reading breaks the line there.
struct TrendPoint {
    qint64 timeMs = 0;
    std::int16_t tenths = 0;
    bool gap = false;
    double degrees() const { return tenths / 10.0; }
};

// The points of one register that the chart can still show, and its statistics.
//
// Memory rule: a point older than the shown window (the latest reading's time minus the window)
// is dropped, except the last one before that edge, so the line still reaches the edge; the log
// keeps every reading. Inside the window every reading is kept as read until a register holds
// more than PointCap points (only with long windows or short intervals: two registers at 100 ms
// over 10 minutes hold 6,000 each). Past that the window is thinned: time is cut into buckets of
// a ThinBuckets-th of the window, and each bucket keeps its lowest and highest value and its
// first gap, in time order. Peaks and gaps stay visible and a register never holds more than
// PointCap + 1 points, whatever the window, the interval or the run's length.
class TrendSeries {
public:
    static constexpr std::size_t PointCap = 20000;
    static constexpr std::int64_t ThinBuckets = 5000; // 3 points each at most: 15,000 after
                                                      // thinning, headroom to the cap

    explicit TrendSeries(qint64 windowMs);

    // Adds a reading (a value, or a gap for a failure) and drops what the window no longer
    // shows, taking `latestMs` (the latest reading of any register) as the window's right end.
    // A reading stamped before this register's last point is placed at that point's time, so
    // the points stay in time order when the clock steps back.
    void add(const TrendReading& reading, qint64 latestMs);
    void clear();

    const std::deque<TrendPoint>& points() const { return m_points; }
    const TrendStatistics& statistics() const { return m_statistics; }
    // Grows with every change, so that a view redraws only what changed.
    std::uint64_t revision() const { return m_revision; }
    // Times the window has been thinned since the start or the clear.
    int thinnings() const { return m_thinnings; }

private:
    void dropBefore(qint64 cutoffMs);
    void thin();

    qint64 m_windowMs;
    std::deque<TrendPoint> m_points;
    TrendStatistics m_statistics;
    std::uint64_t m_revision = 0;
    int m_thinnings = 0;
};
