#pragma once

#include <QChart>
#include <QColor>
#include <QList>
#include <QPointF>

#include <cstdint>
#include <optional>
#include <vector>

class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
class TrendLineItem;
class TrendModel;

// The trend's chart: one line per register in degrees over a time axis, each drawn by its own
// item on the plot area as runs of values with a gap wherever a reading failed; a value alone
// between two gaps is drawn as a dot. The value axis fits the shown values with a margin; the
// legend names the registers in their colours. The value axis has round ticks (steps of 1, 2
// or 5 times a power of ten). A dark palette gives the dark chart theme, and every line's
// colour is kept readable on the chart's background.
//
// Drawing cost: a line is drawn as read while it holds at most twice as many points as the plot
// is pixels wide. Past that, a pixel column that holds more than two points of a run is drawn
// from its lowest and highest point only (see drawnPoints), which gives the same picture at
// that width; columns with one or two points keep them as read.
class TrendChart : public QChart {
    Q_OBJECT
public:
    explicit TrendChart(const TrendModel& model, QGraphicsItem* parent = nullptr);

    // Brings lines and axes up to the model; lines that did not change keep their points.
    void sync();

    // What is drawn for register `index`: the runs of the line (one list of points each, in
    // degrees against milliseconds) and the lone dots.
    QList<QList<QPointF>> runs(int index) const;
    QList<QPointF> dots(int index) const;
    // The colour register `index` is drawn in: its own, made readable on the background.
    QColor colour(int index) const;

    // Light or dark theme after the palette's window colour; lines and title stay readable.
    void followPalette(const QPalette& palette);
    bool isDarkTheme() const { return m_dark; }
    // The chart's background colour that the lines and the title must stand out from.
    QColor background() const;

    // How long the readings will take when their number is known (count × interval): while
    // that is shorter than the window, the time axis spans the readings instead of the whole
    // window, from the first to the later of the last and the planned end. Nothing: unknown.
    void setPlannedMs(std::optional<qint64> ms);

    QDateTimeAxis* timeAxis() const { return m_time; }
    QValueAxis* valueAxis() const { return m_value; }

    // Margin above the highest and below the lowest shown value: a tenth of the span, at least
    // half a degree.
    static double marginFor(double low, double high);
    // The points of a run to draw with columns `columnMs` wide (aligned to time 0): all of a
    // column with at most two, else its lowest and highest in time order; the run's first and
    // last point always. All of them for `columnMs` 0.
    static QList<QPointF> drawnPoints(const QList<QPointF>& run, double columnMs);
    // Width of a pixel column of the plot in ms of the window.
    double columnMs() const;

private:
    struct Line {
        QLineSeries* legend = nullptr; // empty, named: the register's legend entry
        TrendLineItem* item = nullptr;
        std::uint64_t revision = ~std::uint64_t(0);
        double columnMs = -1; // of the last drawing, 0 for all points
    };
    void updateLine(int index);
    void updateAxes();
    void placeLines();

    const TrendModel& m_model;
    std::vector<Line> m_lines;
    std::optional<qint64> m_plannedMs;
    bool m_dark = false;
    QDateTimeAxis* m_time = nullptr;
    QValueAxis* m_value = nullptr;
};
