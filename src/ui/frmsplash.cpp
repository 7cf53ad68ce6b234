#include "ui/frmsplash.h"

#include "drawing/contrast.h"
#include "ui/consoleaccessibility.h"
#include "ui/maker.h"
#include "ui/shellopen.h"
#include "ui/songfont.h"
#include "ui/splashpicture.h"
#include "ui/startup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

// Sizes and places in twips, as the window was laid out; 15 twips make one pixel.
constexpr int px(int twips) {
    return twips / 15;
}

} // namespace

QPixmap frmSplash::picture(qreal devicePixelRatio) {
    // The build draws the picture at 1 and 2 device pixels per pixel and stores its pixels
    // (splashpicture.h) in Chinese: drawing it here would look up its fonts before the splash
    // could show. Other ratios and other languages are drawn here.
    const qreal ratio = devicePixelRatio <= 1 ? 1 : devicePixelRatio;
    const SplashLines lines{tr("双通道热电偶温度变送模块"),
                            tr("调试软件") + QStringLiteral(" V1.0")};
    if ((ratio == 1 || ratio == 2) && lines == chineseSplashLines()) {
        QFile stored(ratio == 1 ? QStringLiteral(":/splash/picture.rgb")
                                : QStringLiteral(":/splash/picture@2x.rgb"));
        QImage image(int(SplashPictureWidth * ratio), int(SplashPictureHeight * ratio),
                     QImage::Format_RGB32);
        if (stored.open(QIODevice::ReadOnly) && stored.size() == image.sizeInBytes() &&
            image.bytesPerLine() == image.width() * 4 &&
            stored.read(reinterpret_cast<char*>(image.bits()), image.sizeInBytes()) ==
                image.sizeInBytes()) {
            image.setDevicePixelRatio(ratio);
            return QPixmap::fromImage(std::move(image));
        }
    }
    return QPixmap::fromImage(drawSplashPicture(ratio, lines));
}

frmSplash::frmSplash(const Platform& platform, std::function<void()> showMainWindow,
                     QWidget* parent)
    : QWidget(parent), m_platform(platform), m_showMainWindow(std::move(showMainWindow)),
      m_timer1(platform.timers.createTimer()) {
    setObjectName("frmSplash");
    installConsoleAccessibility();
    // No border, title bar or taskbar button. A tool window would not count towards the
    // program's end by default; this one does, so that closing it as the last window ends it.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_QuitOnClose, true);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setFixedSize(px(12015), px(10680));

    m_frame1 = new QGroupBox(this); // its caption is set at the first show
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
    m_label1->setText(tr("MK64-D温度变送模块调试软件 Veltrano") + ' ' + "V1.0");
    // It has no title bar: its product line names it for assistive technology.
    setAccessibleName(m_label1->text());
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

// Pure blue under the pointer and black beside it; on a dark band each is lightened just
// enough to be read.
void frmSplash::labURL_MouseMove() {
    QPalette palette = m_labURL->palette();
    palette.setColor(QPalette::WindowText,
                     readableOn(QColor(0, 0, 255), m_frame1->palette().color(QPalette::Window)));
    m_labURL->setPalette(palette);
}

void frmSplash::Frame1_MouseMove() {
    QPalette palette = m_labURL->palette();
    palette.setColor(QPalette::WindowText,
                     readableOn(QColor(0, 0, 0), m_frame1->palette().color(QPalette::Window)));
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
        // The first look-up of a face reads the system's font list: done once the countdown
        // runs, so that the splash shows without waiting for it.
        m_frame1->setTitle(tr("版权信息"));
        installSongFontSubstitution();
        m_labURL->adjustSize(); // sizes itself to its text
    }
}

void frmSplash::closeEvent(QCloseEvent* event) {
    m_timer1->stop();
    QWidget::closeEvent(event);
}

void frmSplash::paintEvent(QPaintEvent*) {
    // Loaded at the first paint, which comes after the countdown has started, and again when
    // the window moves to a screen of another pixel density.
    if (m_picture.isNull() || m_picture.devicePixelRatio() != devicePixelRatioF())
        m_picture = picture(devicePixelRatioF());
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
