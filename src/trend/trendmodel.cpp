/*
 * Sorts readings into one series per register, found by the name's index, and hands each series
 * the latest time of any register, so that all of them drop old points against the same edge. The
 * first and latest times also decide the span shown.
 */
#include "trend/trendmodel.h"

#include <algorithm>

TrendModel::TrendModel(const QStringList& names, qint64 windowMs)
    : m_names(names), m_windowMs(std::max<qint64>(windowMs, 1)) {
    m_series.reserve(std::size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        m_series.emplace_back(m_windowMs);
}

bool TrendModel::add(const TrendReading& reading) {
    const auto index = m_names.indexOf(reading.name);
    if (index < 0)
        return false;
    if (!m_firstMs)
        m_firstMs = reading.timeMs;
    // A reading stamped earlier than the latest does not move the window back.
    m_latestMs = std::max(m_latestMs.value_or(reading.timeMs), reading.timeMs);
    m_series[std::size_t(index)].add(reading, *m_latestMs);
    return true;
}

void TrendModel::clear() {
    for (auto& s : m_series)
        s.clear();
    m_firstMs.reset();
    m_latestMs.reset();
}

const TrendSeries* TrendModel::series(const QString& name) const {
    const auto index = m_names.indexOf(name);
    return index < 0 ? nullptr : &m_series[std::size_t(index)];
}

std::optional<TrendModel::Span> TrendModel::shownSpan() const {
    if (!m_firstMs)
        return std::nullopt;
    // With a window of 600,000 ms and a first reading at 0, a latest reading at 200,000 shows 0 to
    // 600,000, and one at 700,000 shows 100,000 to 700,000.
    const qint64 right = std::max(*m_firstMs + m_windowMs, *m_latestMs);
    return Span{right - m_windowMs, right};
}
