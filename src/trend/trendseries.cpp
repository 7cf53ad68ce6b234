/*
 * Turns one register's readings into a bounded list of points in time order. add() updates the
 * statistics, appends a point or a gap, drops what has left the window and thins the rest when it
 * passes the cap. The statistics are taken before any of this, so dropped or thinned points still
 * count in them.
 */
#include "trend/trendseries.h"

#include <algorithm>
#include <vector>

namespace {

// Floor division, so that buckets line up for times before the origin too.
qint64 bucketOf(qint64 timeMs, qint64 widthMs) {
    // Division truncates towards zero, so with a width of 120 both -1 and 1 would fall into bucket
    // 0; the correction puts -1 into bucket -1, while -120 divides evenly and stays at -1.
    const qint64 q = timeMs / widthMs;
    return (timeMs % widthMs != 0 && timeMs < 0) ? q - 1 : q;
}

} // namespace

TrendSeries::TrendSeries(qint64 windowMs) : m_windowMs(std::max<qint64>(windowMs, 1)) {}

void TrendSeries::add(const TrendReading& reading, qint64 latestMs) {
    m_statistics.add(reading);
    ++m_revision;
    const qint64 t =
        m_points.empty() ? reading.timeMs : std::max(reading.timeMs, m_points.back().timeMs);
    if (reading.ok()) {
        m_points.push_back({t, reading.tenths, false});
    } else if (!m_points.empty() && !m_points.back().gap) {
        // One gap breaks the line; more failures in a row add nothing to draw.
        m_points.push_back({t, 0, true});
    }
    dropBefore(std::max(latestMs, t) - m_windowMs);
    if (m_points.size() > PointCap)
        thin();
}

void TrendSeries::clear() {
    m_points.clear();
    m_statistics = {};
    m_thinnings = 0;
    // The revision goes on rather than back to 0, so that a view comparing it notices the clear.
    ++m_revision;
}

// With a cutoff of 100 and points at 80, 95 and 120, 80 goes and 95 stays, since the line to 120
// crosses the edge.
void TrendSeries::dropBefore(qint64 cutoffMs) {
    // Keep the last point before the edge: the line enters the window from it.
    while (m_points.size() >= 2 && m_points[1].timeMs <= cutoffMs)
        m_points.pop_front();
    // A gap at the front breaks nothing.
    while (!m_points.empty() && m_points.front().gap)
        m_points.pop_front();
}

void TrendSeries::thin() {
    // A window of 600,000 ms gives buckets of 120 ms. A window under 5,000 ms would give 0, hence
    // the minimum of 1.
    const qint64 widthMs = std::max<qint64>(1, m_windowMs / ThinBuckets);
    std::deque<TrendPoint> kept;
    std::vector<std::size_t> picks;
    std::size_t begin = 0;
    while (begin < m_points.size()) {
        const qint64 bucket = bucketOf(m_points[begin].timeMs, widthMs);
        std::size_t end = begin;
        // The list's size stands for "none found". The strict comparisons below keep the earliest
        // of equal values.
        std::size_t firstGap = m_points.size(), low = m_points.size(), high = m_points.size();
        for (; end < m_points.size() && bucketOf(m_points[end].timeMs, widthMs) == bucket; ++end) {
            const TrendPoint& p = m_points[end];
            if (p.gap) {
                if (firstGap == m_points.size())
                    firstGap = end;
            } else {
                if (low == m_points.size() || p.tenths < m_points[low].tenths)
                    low = end;
                if (high == m_points.size() || p.tenths > m_points[high].tenths)
                    high = end;
            }
        }
        picks.clear();
        // Lowest and highest can be the same point, which is kept once.
        for (const std::size_t i : {firstGap, low, high})
            if (i != m_points.size() && std::find(picks.begin(), picks.end(), i) == picks.end())
                picks.push_back(i);
        // Indices follow time, so sorting them restores the order in which gap, low and high
        // occurred.
        std::sort(picks.begin(), picks.end());
        for (const std::size_t i : picks)
            kept.push_back(m_points[i]);
        begin = end;
    }
    m_points.swap(kept);
    ++m_thinnings;
}
