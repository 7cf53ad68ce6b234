/*
 * Paints the splash picture from back to front into a QImage: background and grid, rail and module
 * body, probe leads, terminal rows, name plate, then the product lines. Later shapes cover earlier
 * ones, so the order of the calls is part of the drawing. The helpers share one painter and leave
 * their pen, brush and font set on it; each step sets what it needs.
 */
#include "ui/splashpicture.h"

#include <QtMath>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace {

void drawTerminalRow(QPainter& p, const QRectF& row, const QStringList& marks, bool marksAbove) {
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(QColor(30, 110, 60));
    p.drawRoundedRect(row, 4, 4);
    // The row is split evenly among the marks, with a screw in the middle of each part: 210 wide
    // with 4 marks gives steps of 52.5, so a row starting at 105 has its first screw at 131.25.
    const qreal step = row.width() / marks.size();
    p.setFont(splashPictureFont(13, true));
    for (int i = 0; i < marks.size(); ++i) {
        const QPointF centre(row.left() + step * (i + 0.5), row.center().y());
        p.setPen(QPen(QColor(40, 40, 40), 1.5));
        p.setBrush(QColor(205, 205, 200));
        p.drawEllipse(centre, 9, 9);
        p.drawLine(centre + QPointF(-6, 0), centre + QPointF(6, 0));
        p.setPen(QColor(50, 55, 60));
        // Both cases leave 4 pixels between row and mark: above, the 18 high box runs from top -
        // 22 to top - 4.
        const QRectF markBox(centre.x() - step / 2, marksAbove ? row.top() - 22 : row.bottom() + 4,
                             step, 18);
        p.drawText(markBox, Qt::AlignCenter, marks[i]);
    }
}

void drawProbe(QPainter& p, const QPointF& terminal, const QPointF& tip, const QColor& colour) {
    QPainterPath lead(terminal);
    // The first control point makes the lead leave the terminal straight upwards; the second
    // brings it to the tip from the lower left, close to the direction in which the sheath goes
    // on.
    lead.cubicTo(terminal + QPointF(0, -90), tip + QPointF(-120, 40), tip);
    // drawPath would otherwise fill the open curve with the brush left from the shape before.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(lead);
    p.setPen(QPen(QColor(185, 190, 196), 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(tip, tip + QPointF(90, -34));
}

// `text` on one line in `box`, at `pixelSize` or smaller where it would not fit.
void drawFitted(QPainter& p, const QRectF& box, int pixelSize, const QString& text) {
    QFont font = splashPictureFont(pixelSize);
    // Shrinks one pixel at a time and stops at 8, whether or not the text fits by then.
    while (font.pixelSize() > 8 && QFontMetricsF(font).horizontalAdvance(text) > box.width())
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace

SplashLines chineseSplashLines() {
    return {QStringLiteral("双通道热电偶温度变送模块"), QStringLiteral("调试软件 V1.0")};
}

QFont splashPictureFont(int pixelSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("SimHei"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    // A size in pixels, not points, keeps the text in proportion to the shapes whatever the
    // screen's logical DPI.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QImage drawSplashPicture(qreal devicePixelRatio, const SplashLines& lines) {
    // Rounded up for fractional ratios: at 1.5 the height of 641 becomes 961.5, so 962 rows. The
    // tool that stores the picture writes 4 bytes per pixel and relies on this format.
    QImage picture(qCeil(SplashPictureWidth * devicePixelRatio),
                   qCeil(SplashPictureHeight * devicePixelRatio), QImage::Format_RGB32);
    // Set before the painter starts, so that the coordinates below stay in the 800 x 641 space at
    // each ratio.
    picture.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, SplashPictureHeight);
    sky.setColorAt(0, QColor(16, 42, 78));
    sky.setColorAt(1, QColor(6, 16, 34));
    // A new QImage has uninitialised pixels, so the background has to come before the nearly
    // transparent grid, which blends with it.
    p.fillRect(QRect(0, 0, SplashPictureWidth, SplashPictureHeight), sky);
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    for (int x = 0; x < SplashPictureWidth; x += 40)
        p.drawLine(x, 0, x, SplashPictureHeight);
    for (int y = 0; y < SplashPictureHeight; y += 40)
        p.drawLine(0, y, SplashPictureWidth, y);

    // The DIN-rail module with its two channel inputs on top and power and bus below.
    const QRectF rail(40, 300, 340, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 155, 160));
    p.drawRect(rail);
    // Covers the middle of the rail: the rail runs from 40 to 380 and the body from 90 to 330,
    // which leaves 50 pixels of rail on each side.
    const QRectF body(90, 170, 240, 300);
    p.setPen(QPen(QColor(40, 40, 45), 2));
    QLinearGradient shell(body.topLeft(), body.topRight());
    shell.setColorAt(0, QColor(215, 218, 222));
    shell.setColorAt(1, QColor(170, 174, 180));
    p.setBrush(shell);
    p.drawRoundedRect(body, 12, 12);
    // Two thermocouples, their leads held by the channel terminals, each ending in a sheath.
    drawProbe(p, QPointF(131, 199), QPointF(470, 92), QColor(220, 60, 50));
    // The leads start at the screws 1+ and 2+ of the row below: 105 + 52.5 * 0.5 is about 131, 105
    // + 52.5 * 2.5 about 236, and 182 + 17 is 199. Moving that row means moving these points.
    drawProbe(p, QPointF(236, 199), QPointF(500, 150), QColor(230, 200, 40));
    // Drawn after the probes, so that the screws cover the ends of the leads.
    drawTerminalRow(p, QRectF(105, 182, 210, 34), {"1+", "1-", "2+", "2-"}, false);
    drawTerminalRow(p, QRectF(105, 424, 210, 34), {"V+", "V-", "A", "B"}, true);

    // Sits between the marks of the two rows: the upper ones end at 238, the lower ones begin at
    // 402.
    const QRectF plate(115, 240, 190, 160);
    p.setPen(QPen(QColor(60, 60, 65), 1));
    p.setBrush(QColor(28, 32, 40));
    p.drawRoundedRect(plate, 6, 6);
    p.setFont(splashPictureFont(30, true));
    p.setPen(QColor(240, 244, 248));
    p.drawText(QRectF(plate.left(), plate.top() + 18, plate.width(), 40), Qt::AlignCenter,
               "MK64-D");
    p.setFont(splashPictureFont(13));
    p.setPen(QColor(160, 190, 220));
    p.drawText(QRectF(plate.left(), plate.top() + 62, plate.width(), 20), Qt::AlignCenter,
               "TC x 2  /  RS-485");
    const struct {
        QString name;
        QColor colour;
    } leds[] = {{"RUN", QColor(60, 220, 90)},
                {"CH1", QColor(255, 170, 40)},
                {"CH2", QColor(255, 170, 40)},
                {"COM", QColor(70, 160, 255)}};
    for (int i = 0; i < 4; ++i) {
        // Centres at 147, 189, 231 and 273, symmetrical about the plate's middle at 210; the 40
        // wide name boxes keep 2 pixels apart.
        const QPointF centre(plate.left() + 32 + i * 42, plate.bottom() - 44);
        p.setPen(Qt::NoPen);
        p.setBrush(leds[i].colour);
        p.drawEllipse(centre, 6, 6);
        p.setPen(QColor(200, 205, 210));
        p.drawText(QRectF(centre.x() - 20, centre.y() + 10, 40, 18), Qt::AlignCenter, leds[i].name);
    }

    // Product lines.
    p.setFont(splashPictureFont(64, true));
    p.setPen(QColor(250, 252, 255));
    p.drawText(QRectF(420, 250, 360, 80), Qt::AlignLeft | Qt::AlignVCenter, "MK64-D");
    p.setPen(QColor(200, 220, 240));
    // drawFitted sets only the font, so the colour is chosen before each call.
    drawFitted(p, QRectF(420, 330, 370, 36), 24, lines.product);
    p.setPen(QColor(140, 175, 210));
    drawFitted(p, QRectF(420, 372, 370, 28), 17, QStringLiteral("Modbus RTU  ·  K J R S T E B N"));
    drawFitted(p, QRectF(420, 402, 370, 28), 17, lines.software);
    p.setPen(QPen(QColor(70, 160, 255), 3));
    p.drawLine(QPointF(422, 440), QPointF(700, 440));
    return picture;
}
