#include "ui/frmsplash.h"

#include "ui/maker.h"
#include "ui/shellopen.h"
#include "ui/songfont.h"
#include "ui/startup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {

// Sizes and places in twips, as the window was laid out; 15 twips make one pixel.
constexpr int px(int twips) {
    return twips / 15;
}

void drawTerminalRow(QPainter& p, const QRectF& row, const QStringList& marks, bool marksAbove) {
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(QColor(30, 110, 60));
    p.drawRoundedRect(row, 4, 4);
    const qreal step = row.width() / marks.size();
    QFont small = p.font();
    small.setPixelSize(13);
    small.setBold(true);
    p.setFont(small);
    for (int i = 0; i < marks.size(); ++i) {
        const QPointF centre(row.left() + step * (i + 0.5), row.center().y());
        p.setPen(QPen(QColor(40, 40, 40), 1.5));
        p.setBrush(QColor(205, 205, 200));
        p.drawEllipse(centre, 9, 9);
        p.drawLine(centre + QPointF(-6, 0), centre + QPointF(6, 0));
        p.setPen(QColor(50, 55, 60));
        const QRectF markBox(centre.x() - step / 2, marksAbove ? row.top() - 22 : row.bottom() + 4,
                             step, 18);
        p.drawText(markBox, Qt::AlignCenter, marks[i]);
    }
}

void drawProbe(QPainter& p, const QPointF& terminal, const QPointF& tip, const QColor& colour) {
    QPainterPath lead(terminal);
    lead.cubicTo(terminal + QPointF(0, -90), tip + QPointF(-120, 40), tip);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(lead);
    p.setPen(QPen(QColor(185, 190, 196), 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(tip, tip + QPointF(90, -34));
}

} // namespace

QPixmap frmSplash::paintPicture() {
    QPixmap picture(PictureWidth, PictureHeight);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, PictureHeight);
    sky.setColorAt(0, QColor(16, 42, 78));
    sky.setColorAt(1, QColor(6, 16, 34));
    p.fillRect(picture.rect(), sky);
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    for (int x = 0; x < PictureWidth; x += 40)
        p.drawLine(x, 0, x, PictureHeight);
    for (int y = 0; y < PictureHeight; y += 40)
        p.drawLine(0, y, PictureWidth, y);

    // The DIN-rail module with its two channel inputs on top and power and bus below.
    const QRectF rail(40, 300, 340, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 155, 160));
    p.drawRect(rail);
    const QRectF body(90, 170, 240, 300);
    p.setPen(QPen(QColor(40, 40, 45), 2));
    QLinearGradient shell(body.topLeft(), body.topRight());
    shell.setColorAt(0, QColor(215, 218, 222));
    shell.setColorAt(1, QColor(170, 174, 180));
    p.setBrush(shell);
    p.drawRoundedRect(body, 12, 12);
    // Two thermocouples, their leads held by the channel terminals, each ending in a sheath.
    drawProbe(p, QPointF(131, 199), QPointF(470, 92), QColor(220, 60, 50));
    drawProbe(p, QPointF(236, 199), QPointF(500, 150), QColor(230, 200, 40));
    drawTerminalRow(p, QRectF(105, 182, 210, 34), {"1+", "1-", "2+", "2-"}, false);
    drawTerminalRow(p, QRectF(105, 424, 210, 34), {"V+", "V-", "A", "B"}, true);

    const QRectF plate(115, 240, 190, 160);
    p.setPen(QPen(QColor(60, 60, 65), 1));
    p.setBrush(QColor(28, 32, 40));
    p.drawRoundedRect(plate, 6, 6);
    QFont face = p.font();
    face.setPixelSize(30);
    face.setBold(true);
    p.setFont(face);
    p.setPen(QColor(240, 244, 248));
    p.drawText(QRectF(plate.left(), plate.top() + 18, plate.width(), 40), Qt::AlignCenter,
               "MK64-D");
    face.setPixelSize(13);
    face.setBold(false);
    p.setFont(face);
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
        const QPointF centre(plate.left() + 32 + i * 42, plate.bottom() - 44);
        p.setPen(Qt::NoPen);
        p.setBrush(leds[i].colour);
        p.drawEllipse(centre, 6, 6);
        p.setPen(QColor(200, 205, 210));
        p.drawText(QRectF(centre.x() - 20, centre.y() + 10, 40, 18), Qt::AlignCenter, leds[i].name);
    }

    // Product lines.
    QFont title = p.font();
    title.setPixelSize(64);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(250, 252, 255));
    p.drawText(QRectF(420, 250, 360, 80), Qt::AlignLeft | Qt::AlignVCenter, "MK64-D");
    QFont line = songFont(9);
    line.setPixelSize(24);
    p.setFont(line);
    p.setPen(QColor(200, 220, 240));
    p.drawText(QRectF(420, 330, 370, 36), Qt::AlignLeft | Qt::AlignVCenter,
               "双通道热电偶温度变送模块");
    line.setPixelSize(17);
    p.setFont(line);
    p.setPen(QColor(140, 175, 210));
    p.drawText(QRectF(420, 372, 370, 28), Qt::AlignLeft | Qt::AlignVCenter,
               "Modbus RTU  ·  K J R S T E B N");
    p.drawText(QRectF(420, 402, 370, 28), Qt::AlignLeft | Qt::AlignVCenter, "调试软件 V1.0");
    p.setPen(QPen(QColor(70, 160, 255), 3));
    p.drawLine(QPointF(422, 440), QPointF(700, 440));
    return picture;
}

frmSplash::frmSplash(const Platform& platform, std::function<void()> showMainWindow,
                     QWidget* parent)
    : QWidget(parent), m_platform(platform), m_showMainWindow(std::move(showMainWindow)),
      m_timer1(platform.timers.createTimer()), m_picture(paintPicture()) {
    setObjectName("frmSplash");
    // No border, title bar or taskbar button. A tool window would not count towards the
    // program's end by default; this one does, so that closing it as the last window ends it.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_QuitOnClose, true);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setFixedSize(px(12015), px(10680));

    installSongFontSubstitution();
    m_frame1 = new QGroupBox(QStringLiteral("版权信息"), this);
    m_frame1->setObjectName("Frame1");
    m_frame1->setGeometry(px(0), px(9630), px(12030), px(1005));
    m_frame1->setMouseTracking(true);
    m_frame1->installEventFilter(this);

    m_label1 = new QLabel(m_frame1);
    m_label1->setObjectName("Label1");
    m_label1->setFont(songFont(9));
    m_label1->setGeometry(px(135), px(270), px(7260), px(285));

    m_labURL = new QLabel(QString::fromLatin1(MakerWebAddress), m_frame1);
    m_labURL->setObjectName("labURL");
    m_labURL->setFont(songFont(9));
    m_labURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_labURL->setGeometry(px(5190), px(540), px(2160), px(180));
    m_labURL->adjustSize(); // sizes itself to its text
    m_labURL->setMouseTracking(true);
    m_labURL->installEventFilter(this);

    m_timer1->setObjectName("Timer1");
    m_timer1->stop();
    m_timer1->setInterval(100);
    connect(m_timer1.get(), &Timer::tick, this, &frmSplash::Timer1_Timer);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (!focused || focused != windowHandle())
            m_focusBefore = focused;
    });

    if (const QScreen* screen = this->screen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    Form_Load();
}

frmSplash::~frmSplash() = default;

void frmSplash::Form_Load() {
    m_label1->setText(QStringLiteral("MK64-D温度变送模块调试软件 Veltrano") + ' ' + "V1.0");
}

void frmSplash::Form_Activate() {
    m_timer1->setEnabled(SplashRunning);
}

void frmSplash::Form_Click() {
    m_timer1->stop();
    unload();
}

void frmSplash::Timer1_Timer() {
    // The 15th tick holds the event thread for the main window's whole load; ticks that fall
    // due meanwhile (a message box runs its own loop) are not counted.
    if (m_inTick)
        return;
    m_inTick = true;
    ++SplashTicks;
    if (SplashTicks == 15) {
        SplashRunning = false;
        if (m_showMainWindow)
            m_showMainWindow();
    }
    if (SplashTicks == 20) {
        m_timer1->stop();
        SplashTicks = 0;
        unload();
    }
    m_inTick = false;
}

void frmSplash::labURL_Click() {
    ShellOpen(m_platform.shell, m_labURL->text(), QString(), Shell::SW_SHOWNOACTIVATE);
}

void frmSplash::labURL_MouseMove() {
    QPalette palette = m_labURL->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_labURL->setPalette(palette);
}

void frmSplash::Frame1_MouseMove() {
    QPalette palette = m_labURL->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
    m_labURL->setPalette(palette);
}

void frmSplash::unload() {
    // Closing deletes the window once control is back in the event loop.
    close();
}

bool frmSplash::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && activatedFromOwnWindow())
        Form_Activate();
    return QWidget::event(event);
}

// The window becomes the active one of the program only when the focus comes from another of
// its windows; coming back from a message box (which is no window of its own) or from another
// program is no activation.
bool frmSplash::activatedFromOwnWindow() const {
    if (!m_focusBefore)
        return false;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (window != this && window->windowHandle() == m_focusBefore)
            return !qobject_cast<QDialog*>(window);
    return false;
}

void frmSplash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first show is an activation, whether or not the window manager activates it.
    if (!m_shown) {
        m_shown = true;
        Form_Activate();
    }
}

void frmSplash::closeEvent(QCloseEvent* event) {
    m_timer1->stop();
    QWidget::closeEvent(event);
}

void frmSplash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

bool frmSplash::onSurface(const QPoint& pos) const {
    return rect().contains(pos) && !childAt(pos);
}

void frmSplash::mousePressEvent(QMouseEvent* event) {
    // Presses that the band passes on (it has no click handler) are not the surface's.
    m_surfacePressed = event->button() == Qt::LeftButton && onSurface(event->position().toPoint());
    event->accept();
}

void frmSplash::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_surfacePressed && event->button() == Qt::LeftButton &&
                       onSurface(event->position().toPoint());
    m_surfacePressed = false;
    event->accept();
    if (click)
        Form_Click();
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_labURL) {
        if (event->type() == QEvent::MouseMove) {
            labURL_MouseMove();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                m_labURL->rect().contains(mouse->position().toPoint())) {
                labURL_Click();
                return true;
            }
        }
    } else if (watched == m_frame1 && event->type() == QEvent::MouseMove) {
        // Only the band itself: moves over Label1 are Label1's, which does nothing with them.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_frame1->childAt(mouse->position().toPoint()))
            Frame1_MouseMove();
    }
    return QWidget::eventFilter(watched, event);
}
