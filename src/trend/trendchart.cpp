/*
 * Turns the model's series into drawn lines on a themed chart. A sync first rebuilds the lines,
 * then fits the axes and last places the lines, because placing them reads the axis ranges just
 * set. A line is rebuilt only when its series' revision or its column width has changed; axes and
 * placement are redone each time. Changes of the plot area and of the planned duration lead to the
 * same sync, while a new palette only recolours what is there. One index ties together a
 * register's name, series, colour and line.
 */
#include "trend/trendchart.h"

#include "drawing/contrast.h"
#include "trend/trendlineitem.h"
#include "trend/trendmodel.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPalette>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Distinct on white and for the common colour blindnesses.
const QColor lineColours[] = {QColor(0x00, 0x72, 0xB2), QColor(0xD5, 0x5E, 0x00),
                              QColor(0x00, 0x9E, 0x73), QColor(0xCC, 0x79, 0xA7),
                              QColor(0x56, 0xB4, 0xE9), QColor(0xE6, 0x9F, 0x00)};

// Shown before any value, in degrees.
constexpr double EmptyLow = 0.0, EmptyHigh = 40.0;
constexpr int TickCountGuide = 6;
// A time axis shorter than this shows fractions of a second.
constexpr qint64 ShortSpanMs = 10000;

} // namespace

TrendChart::TrendChart(const TrendModel& model, QGraphicsItem* parent)
    : QChart(parent), m_model(model) {
    m_time = new QDateTimeAxis(this);
    m_time->setFormat(QStringLiteral("HH:mm:ss"));
    m_time->setTickCount(6);
    m_time->setTitleText(tr("时间"));
    m_value = new QValueAxis(this);
    m_value->setLabelFormat(QStringLiteral("%.1f"));
    m_value->setTitleText(QStringLiteral("°C"));
    addAxis(m_time, Qt::AlignBottom);
    addAxis(m_value, Qt::AlignLeft);
    legend()->setAlignment(Qt::AlignTop);
    setAnimationOptions(QChart::NoAnimation);

    // The lines are made once, from the names the model has at this moment; later calls only go
    // through the entries made here.
    m_lines.resize(std::size_t(model.names().size()));
    for (int i = 0; i < int(m_lines.size()); ++i) {
        Line& line = m_lines[std::size_t(i)];
        const QColor c = colour(i);
        line.legend = new QLineSeries(this);
        line.legend->setName(model.names().at(i));
        line.legend->setPen(QPen(c, 2));
        addSeries(line.legend);
        line.legend->attachAxis(m_time);
        line.legend->attachAxis(m_value);
        line.item = new TrendLineItem(c, this);
        // Above the grid and the plot's background, below the legend.
        line.item->setZValue(zValue() + 5);
    }
    // A new plot width changes the width of a pixel column, so the lines may have to be thinned
    // anew. Placing them again would not be enough.
    connect(this, &QChart::plotAreaChanged, this, [this] { sync(); });
    sync();
}

QColor TrendChart::colour(int index) const {
    // The index wraps round the six colours: register 6 starts from the same one as register 0.
    return readableOn(lineColours[std::size_t(index) % std::size(lineColours)], background());
}

QColor TrendChart::background() const {
    // A theme's gradient: its lightest colour, where a lightened line stands out least.
    const QBrush brush = backgroundBrush();
    const QGradient* gradient = brush.gradient();
    // A brush without a gradient gives a null pointer here, and its plain colour is the answer.
    if (!gradient || gradient->stops().isEmpty())
        return brush.color();
    QColor lightest = gradient->stops().constFirst().second;
    for (const auto& stop : gradient->stops())
        if (stop.second.lightnessF() > lightest.lightnessF())
            lightest = stop.second;
    return lightest;
}

void TrendChart::followPalette(const QPalette& palette) {
    const bool dark = isDark(palette.color(QPalette::Window), palette.color(QPalette::WindowText));
    // setTheme() replaces pens and brushes, so it is called only when the wanted theme differs
    // from the one in force. The colours below are set in either case, and after it, because they
    // are measured against the background that the theme brings.
    if (dark != m_dark || theme() != (dark ? ChartThemeDark : ChartThemeLight)) {
        m_dark = dark;
        // The theme sets the background, the axes and the series' pens anew.
        setTheme(dark ? ChartThemeDark : ChartThemeLight);
        legend()->setAlignment(Qt::AlignTop);
    }
    setTitleBrush(readableOn(titleBrush().color(), background()));
    for (int i = 0; i < int(m_lines.size()); ++i) {
        const QColor c = colour(i);
        m_lines[std::size_t(i)].legend->setPen(QPen(c, 2));
        m_lines[std::size_t(i)].item->setColour(c);
    }
}

void TrendChart::setPlannedMs(std::optional<qint64> ms) {
    m_plannedMs = ms;
    sync();
}

void TrendChart::sync() {
    for (int i = 0; i < int(m_lines.size()); ++i)
        updateLine(i);
    updateAxes();
    placeLines();
}

void TrendChart::placeLines() {
    const double xMin = double(m_time->min().toMSecsSinceEpoch());
    const double xMax = double(m_time->max().toMSecsSinceEpoch());
    for (Line& line : m_lines)
        line.item->place(plotArea(), xMin, xMax, m_value->min(), m_value->max());
}

void TrendChart::updateLine(int index) {
    Line& line = m_lines[std::size_t(index)];
    const TrendSeries& series = m_model.series(index);
    // Drawn as read while the line has at most two points per pixel column of the plot.
    const double width = double(m_model.windowMs()) / columnMs();
    // Example: a window of 60000 ms on a plot 800 pixels wide gives columns of 75 ms and a width
    // of 800. Up to 1600 points are drawn as read, which is column 0; from 1601 on they are
    // thinned by columns of 75 ms.
    const double column = double(series.points().size()) > 2 * width ? columnMs() : 0.0;
    // While all points are drawn, column stays 0, so resizing does not rebuild the line. A new
    // Line holds a columnMs of -1, which no computed column equals, so its first call always
    // builds.
    if (line.revision == series.revision() && line.columnMs == column)
        return;
    line.revision = series.revision();
    line.columnMs = column;

    QList<QList<QPointF>> runs;
    QList<QPointF> dots;
    QList<QPointF> current;
    // Closes the run gathered so far. The values 20, 21, gap, 22, gap give one run of two points
    // and one dot; a second gap in a row finds current empty and adds nothing.
    const auto endRun = [&] {
        if (current.size() == 1)
            dots.append(current.front());
        else if (current.size() > 1)
            runs.append(drawnPoints(current, column));
        current.clear();
    };
    for (const TrendPoint& p : series.points()) {
        if (p.gap)
            endRun();
        else
            current.append(QPointF(double(p.timeMs), p.degrees()));
    }
    // The points need not end with a gap, so the last run is closed here; without this the newest
    // values would be missing.
    endRun();

    line.item->setPoints(std::move(runs), std::move(dots));
}

void TrendChart::updateAxes() {
    const auto span = m_model.shownSpan();
    if (!span) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        m_time->setRange(QDateTime::fromMSecsSinceEpoch(now - m_model.windowMs()),
                         QDateTime::fromMSecsSinceEpoch(now));
        m_time->setFormat(QStringLiteral("HH:mm:ss"));
        m_value->setTickCount(5);
        m_value->setRange(EmptyLow, EmptyHigh);
        return;
    }
    qint64 right = span->rightMs;
    // Example: with a window of 600000 ms and 30000 ms planned, the axis spans 30 s from the first
    // reading and grows with the latest one if the readings take longer. Once they span more than
    // the window, the model's own right edge applies again. The 1000 ms minimum keeps the axis
    // from having no width.
    if (m_plannedMs && *m_plannedMs < m_model.windowMs()) {
        qint64 latest = span->leftMs;
        for (int i = 0; i < m_model.names().size(); ++i)
            if (!m_model.series(i).points().empty())
                latest = std::max(latest, m_model.series(i).points().back().timeMs);
        // Still within the window's width: the readings and what is planned of them.
        if (latest - span->leftMs <= m_model.windowMs())
            right = std::max({latest, span->leftMs + *m_plannedMs, span->leftMs + 1000});
    }
    m_time->setRange(QDateTime::fromMSecsSinceEpoch(span->leftMs),
                     QDateTime::fromMSecsSinceEpoch(right));
    // Six ticks over a few seconds would repeat whole seconds: they show the fraction then.
    m_time->setFormat(right - span->leftMs < ShortSpanMs ? QStringLiteral("HH:mm:ss.z")
                                                         : QStringLiteral("HH:mm:ss"));

    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (int i = 0; i < m_model.names().size(); ++i) {
        const auto& points = m_model.series(i).points();
        // Example: with the left edge at 1000, a point at 900 followed by one at 1100 counts,
        // since the line between them crosses the edge. With a gap after it, the point at 900 is
        // skipped.
        for (std::size_t k = 0; k < points.size(); ++k) {
            const TrendPoint& p = points[k];
            // The point just before the left edge counts only where its line enters the window.
            const bool entering =
                k + 1 < points.size() && !points[k + 1].gap && points[k + 1].timeMs >= span->leftMs;
            if (p.gap || (p.timeMs < span->leftMs && !entering))
                continue;
            low = std::min(low, p.degrees());
            high = std::max(high, p.degrees());
        }
    }
    // Both still hold their starting values when no point counted, for instance when all those
    // shown are gaps.
    if (low > high) {
        m_value->setTickCount(5);
        m_value->setRange(EmptyLow, EmptyHigh);
        return;
    }
    // Values from 20 to 24 get a margin of 0.5 and the range 19.5 to 24.5. A flat line at 21 gets
    // 20.5 to 21.5, so the range is never empty.
    const double margin = marginFor(low, high);
    // applyNiceNumbers takes the tick count as its guide: start from the same one each time.
    m_value->setTickCount(TickCountGuide);
    m_value->setRange(low - margin, high + margin);
    // Widens the range to whole steps of 1, 2 or 5 × 10^n and sets the tick count to match.
    m_value->applyNiceNumbers();
}

double TrendChart::columnMs() const {
    // Before the first layout the plot has no size: take a wide one.
    const double width = plotArea().width() >= 50 ? plotArea().width() : 2000.0;
    // Taken from the whole window, not from the axis, which a plan can shorten. The columns
    // therefore keep their width while the axis grows.
    return double(m_model.windowMs()) / width;
}

QList<QPointF> TrendChart::drawnPoints(const QList<QPointF>& run, double columnMs) {
    if (run.size() <= 2 || columnMs <= 0)
        return run;
    QList<QPointF> out;
    out.reserve(run.size());
    qsizetype begin = 0;
    while (begin < run.size()) {
        // Columns are counted from time 0, not from the run's first point, so a point stays in the
        // same column when older points leave the run. Example with columns of 100 ms: values 20,
        // 25, 18, 21 at 1010, 1030, 1050, 1090 share column 10, and 22 at 1120 is alone in column
        // 11. Drawn are 1010 as the run's start, 1030 as highest, 1050 as lowest, and 1120; 1090
        // is dropped.
        const double column = std::floor(run[begin].x() / columnMs);
        qsizetype end = begin + 1;
        qsizetype low = begin, high = begin;
        for (; end < run.size() && std::floor(run[end].x() / columnMs) == column; ++end) {
            if (run[end].y() < run[low].y())
                low = end;
            if (run[end].y() > run[high].y())
                high = end;
        }
        if (end - begin <= 2) {
            for (qsizetype i = begin; i < end; ++i)
                out.append(run[i]);
        } else {
            // The run's two ends are kept even when they are neither lowest nor highest, so that
            // the line starts and stops at its true times.
            const bool first = begin == 0, last = end == run.size();
            if (first && low != begin && high != begin)
                out.append(run[begin]);
            // The smaller index goes first, which keeps the points in time order. When all values
            // of the column are equal, low and high are the same point and it is added once.
            out.append(run[std::min(low, high)]);
            if (low != high)
                out.append(run[std::max(low, high)]);
            if (last && low != end - 1 && high != end - 1)
                out.append(run[end - 1]);
        }
        begin = end;
    }
    return out;
}

double TrendChart::marginFor(double low, double high) {
    return std::max((high - low) / 10.0, 0.5);
}

QList<QList<QPointF>> TrendChart::runs(int index) const {
    return m_lines[std::size_t(index)].item->runs();
}

QList<QPointF> TrendChart::dots(int index) const {
    return m_lines[std::size_t(index)].item->dots();
}
