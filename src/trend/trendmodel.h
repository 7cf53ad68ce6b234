#pragma once

#include "trend/trendreading.h"
#include "trend/trendseries.h"

#include <QStringList>

#include <optional>
#include <vector>

// The readings of a trend: one series per register, in the order the registers were named,
// all sharing one window of time.
class TrendModel {
public:
    static constexpr qint64 DefaultWindowMs = 10 * 60 * 1000;

    explicit TrendModel(const QStringList& names, qint64 windowMs = DefaultWindowMs);

    // False (and nothing kept) for a register that is not one of the trend's.
    bool add(const TrendReading& reading);
    // Forgets every point and statistic.
    void clear();

    const QStringList& names() const { return m_names; }
    qint64 windowMs() const { return m_windowMs; }
    // Series of register `index` in names(), or of a name; nullptr for another name.
    const TrendSeries& series(int index) const { return m_series[std::size_t(index)]; }
    const TrendSeries* series(const QString& name) const;

    // Time span the chart shows, [left, right], `windowMs` wide: from the first reading until
    // the window is full, then following the latest reading; nullopt before any reading.
    struct Span {
        qint64 leftMs = 0;
        qint64 rightMs = 0;
    };
    std::optional<Span> shownSpan() const;

private:
    QStringList m_names;
    qint64 m_windowMs;
    std::vector<TrendSeries> m_series;
    std::optional<qint64> m_firstMs, m_latestMs;
};
