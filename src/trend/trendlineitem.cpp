/*
 * Draws one line of the chart from points kept in data units. place() stores the visible ranges
 * and calls build(), which turns every run and dot into pixels, so that paint() only draws
 * finished coordinates. setPoints() does not rebuild anything, so it needs a place() after it
 * before the new points show.
 */
#include "trend/trendlineitem.h"

#include <QPainter>
#include <QPen>

namespace {

constexpr double PenWidth = 2.0;
constexpr double DotRadius = 2.5;

} // namespace

TrendLineItem::TrendLineItem(const QColor& colour, QGraphicsItem* parent)
    : QGraphicsItem(parent), m_colour(colour) {}

void TrendLineItem::setPoints(QList<QList<QPointF>> runs, QList<QPointF> dots) {
    m_runs = std::move(runs);
    m_dots = std::move(dots);
}

void TrendLineItem::place(const QRectF& plotArea, double xMin, double xMax, double yMin,
                          double yMax) {
    // The plot area is also the bounding rect, which the scene must hear about before it changes.
    // New ranges alone leave the rect as it is.
    if (plotArea != m_plotArea)
        prepareGeometryChange();
    m_plotArea = plotArea;
    m_xMin = xMin;
    // An empty or reversed range becomes 1 wide, so that build() does not divide by zero: 5 to 5
    // is treated as 5 to 6.
    m_xMax = xMax > xMin ? xMax : xMin + 1;
    m_yMin = yMin;
    m_yMax = yMax > yMin ? yMax : yMin + 1;
    build();
}

void TrendLineItem::build() {
    const double sx = m_plotArea.width() / (m_xMax - m_xMin);
    const double sy = m_plotArea.height() / (m_yMax - m_yMin);
    const auto pixel = [&](const QPointF& p) {
        // Pixel y grows downwards, so values are measured up from the bottom: with the bottom at
        // 210, a height of 200 and values 20 to 30, 25 lands at 210 - 5 * 20 = 110.
        return QPointF(m_plotArea.left() + (p.x() - m_xMin) * sx,
                       m_plotArea.bottom() - (p.y() - m_yMin) * sy);
    };
    m_polylines.clear();
    for (const auto& run : m_runs) {
        QPolygonF polyline;
        polyline.reserve(run.size());
        for (const QPointF& p : run)
            polyline.append(pixel(p));
        m_polylines.append(polyline);
    }
    m_dotPixels.clear();
    for (const QPointF& p : m_dots)
        m_dotPixels.append(pixel(p));
    update();
}

void TrendLineItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->save();
    // A run can begin before the left edge; the clip cuts off what lies outside the plot area.
    painter->setClipRect(m_plotArea.toAlignedRect());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_colour, PenWidth));
    painter->setBrush(Qt::NoBrush);
    // Segment by segment: a long wide polyline is stroked as one outline, whose fill costs
    // far more than the segments' own.
    for (const QPolygonF& polyline : m_polylines)
        for (qsizetype i = 1; i < polyline.size(); ++i)
            painter->drawLine(polyline[i - 1], polyline[i]);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_colour);
    for (const QPointF& p : m_dotPixels)
        painter->drawEllipse(p, DotRadius, DotRadius);
    painter->restore();
}
