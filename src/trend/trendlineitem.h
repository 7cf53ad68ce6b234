#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

// One register's line on the chart's plot area: its runs of values joined, nothing between
// runs, lone values as dots. One item per register whatever the number of gaps, so a noisy
// line costs no more memory or time than a clean one (a chart series cannot break its line).
class TrendLineItem : public QGraphicsItem {
public:
    TrendLineItem(const QColor& colour, QGraphicsItem* parent);

    // The runs and dots, in ms against degrees; drawn from the next place().
    void setPoints(QList<QList<QPointF>> runs, QList<QPointF> dots);
    // Maps them onto `plotArea` showing times `xMin` to `xMax` and values `yMin` to `yMax`.
    void place(const QRectF& plotArea, double xMin, double xMax, double yMin, double yMax);

    const QList<QList<QPointF>>& runs() const { return m_runs; }
    const QList<QPointF>& dots() const { return m_dots; }
    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour) {
        m_colour = colour;
        update();
    }

    QRectF boundingRect() const override { return m_plotArea; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void build();

    QColor m_colour;
    QList<QList<QPointF>> m_runs;
    QList<QPointF> m_dots;
    QRectF m_plotArea;
    double m_xMin = 0, m_xMax = 1, m_yMin = 0, m_yMax = 1;
    QList<QPolygonF> m_polylines; // in the chart's pixels
    QList<QPointF> m_dotPixels;
};
