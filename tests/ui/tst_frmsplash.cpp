#include "drawing/contrast.h"
#include "platform/uilanguage.h"
#include "support/testplatform.h"
#include "ui/frmsplash.h"
#include "ui/maker.h"
#include "ui/songfont.h"
#include "ui/splashpicture.h"
#include "ui/startup.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QtMath>

#include <memory>

// The start-up in virtual time: the splash counts 100 ms ticks from its first show, shows the
// main window at the 15th and unloads itself at the 20th. The main window here is a plain
// window made by the callback that the program hands to Main.
class tst_frmSplash : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void storedPictureIsTheDrawnOne();
    void pictureInTheUsersLanguage();
    void pictureInOneFaceWhateverSongIs();
    void windowLayout();
    void courses_data();
    void courses();
    void mainWindowLoadsInsideTick15_data();
    void mainWindowLoadsInsideTick15();
    void addressColour_data();
    void addressColour();
    void programEndsWithItsLastWindow_data();
    void programEndsWithItsLastWindow();
    void drawnAtTheScreensPixelRatio();
    void addressReadableOnADarkBand();

private:
    void start(bool deliverQueued = true);
    void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Gives `window` the activation through the window system, as a click on it would.
    static void activate(QWidget* window) {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    template <typename T> T* control(const char* name) const {
        return splash ? splash->findChild<T*>(name) : nullptr;
    }
    // Runs the virtual clock up to `untilMs`, or until the splash is gone: returns when it went
    // (-1: still there).
    qint64 runSplash(qint64 untilMs);

    std::unique_ptr<TestPlatform> test;
    QPointer<frmSplash> splash;
    QPointer<QWidget> mainWindow;
    int mainShows = 0;
    qint64 mainShownAt = -1;
    std::function<void()> duringLoad;
};

void tst_frmSplash::init() {
    SplashRunning = false;
    SplashTicks = 0;
    test = std::make_unique<TestPlatform>();
    mainShows = 0;
    mainShownAt = -1;
    duringLoad = nullptr;
}

void tst_frmSplash::cleanup() {
    delete splash;
    delete mainWindow;
    flushDeletes();
    test.reset();
}

void tst_frmSplash::start(bool deliverQueued) {
    splash = Main(test->platform, [this] {
        ++mainShows;
        mainShownAt = test->clock.now();
        if (!mainWindow)
            mainWindow = new QWidget;
        if (duringLoad)
            duringLoad();
        mainWindow->show();
    });
    // Deliver what showing queued (the window system's activation) before time moves.
    if (deliverQueued)
        QCoreApplication::processEvents();
}

qint64 tst_frmSplash::runSplash(qint64 untilMs) {
    while (splash && test->clock.now() < untilMs) {
        const auto* timer1 = qobject_cast<VirtualTimer*>(splash->Timer1());
        if (!timer1 || !timer1->ticking() || timer1->dueAt() > untilMs)
            break;
        test->clock.advanceTo(timer1->dueAt());
        flushDeletes();
        if (!splash)
            return test->clock.now();
    }
    test->clock.advanceTo(untilMs);
    return -1;
}

void tst_frmSplash::windowLayout() {
    start(false);
    QVERIFY(splash);
    // The first show counts as an activation even before the window system reports one.
    QVERIFY(splash->Timer1()->isActive());
    QCoreApplication::processEvents();
    QVERIFY(splash->isVisible());
    QCOMPARE(SplashRunning, true);
    QVERIFY(splash->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(splash->windowType(), Qt::Tool); // no taskbar button
    QVERIFY(splash->testAttribute(Qt::WA_QuitOnClose));
    QCOMPARE(splash->size(), QSize(801, 712));
    QCOMPARE(splash->minimumSize(), splash->maximumSize());
    const QPoint centre = splash->screen()->availableGeometry().center();
    QVERIFY((splash->geometry().center() - centre).manhattanLength() <= 1);

    auto* frame1 = control<QGroupBox>("Frame1");
    auto* label1 = control<QLabel>("Label1");
    auto* labURL = control<QLabel>("labURL");
    QVERIFY(frame1 && label1 && labURL);
    QCOMPARE(frame1->title(), QString("版权信息"));
    QCOMPARE(frame1->geometry(), QRect(0, 642, 802, 67));
    QCOMPARE(label1->parentWidget(), frame1);
    QCOMPARE(label1->geometry(), QRect(9, 18, 484, 19));
    QCOMPARE(label1->text(), QString("MK64-D温度变送模块调试软件 Veltrano V1.0"));
    QCOMPARE(labURL->parentWidget(), frame1);
    QCOMPARE(labURL->pos(), QPoint(346, 36));
    QCOMPARE(labURL->text(), QString(MakerWebAddress));
    QCOMPARE(labURL->size(), labURL->sizeHint());
    QVERIFY(labURL->alignment() & Qt::AlignRight);
    for (const QLabel* label : {label1, labURL}) {
        QCOMPARE(label->font().family(), QString("宋体"));
        QCOMPARE(label->font().pointSize(), 9);
    }
    QCOMPARE(splash->Timer1()->interval(), 100);
    QVERIFY(splash->Timer1()->isActive());

    // The picture fills the window from its top left corner down to the band.
    const QImage picture = frmSplash::picture().toImage();
    QCOMPARE(picture.size(), QSize(800, 641));
    const QImage shown = splash->grab().toImage();
    for (const QPoint& at : {QPoint(0, 0), QPoint(400, 300), QPoint(799, 640), QPoint(150, 200)})
        QCOMPARE(shown.pixel(at), picture.pixel(at));
}

// The build stores the pixels of the drawn picture; the window shows those, not a fallback.
// First of the cases: the build draws it before any window maps 宋体 to an installed face.
void tst_frmSplash::storedPictureIsTheDrawnOne() {
    QVERIFY(QFile::exists(":/splash/picture.rgb"));
    const QImage drawn = drawSplashPicture();
    QCOMPARE(drawn.size(), QSize(800, 641));
    QCOMPARE(frmSplash::picture().toImage().convertToFormat(drawn.format()), drawn);
}

// The picture's lines are in the user's language, in the same places.
void tst_frmSplash::pictureInTheUsersLanguage() {
    const QImage stored = frmSplash::picture(1).toImage().convertToFormat(QImage::Format_RGB32);
    // Drawn here with this machine's fonts, as the English one is (the stored one by the build's).
    const QImage chinese = drawSplashPicture(1).convertToFormat(QImage::Format_RGB32);
    QImage english;
    {
        const UiTranslations translations(UiLanguage::English, QStringLiteral("mk64d-console"));
        QVERIFY(translations.missing().isEmpty());
        english = frmSplash::picture(1).toImage().convertToFormat(QImage::Format_RGB32);
        const SplashLines lines{"Two-channel thermocouple transmitter", "Configuration tool V1.0"};
        QCOMPARE(english, drawSplashPicture(1, lines).convertToFormat(QImage::Format_RGB32));
    }
    QVERIFY(english != chinese);
    // Only the lines' band differs: the module, the name and the rest are where they were.
    const QRect lines(420, 330, 370, 100);
    for (int y = 0; y < chinese.height(); y += 3)
        for (int x = 0; x < chinese.width(); x += 3)
            if (!lines.contains(x, y) && english.pixel(x, y) != chinese.pixel(x, y))
                QFAIL(qPrintable(QString("differs at %1, %2").arg(x).arg(y)));
    QCOMPARE(frmSplash::picture(1).toImage().convertToFormat(QImage::Format_RGB32), stored);
}

// The build draws the stored picture where 宋体 is no face; the program draws other scales
// where the console has mapped it to a Song face. Both give the same picture.
void tst_frmSplash::pictureInOneFaceWhateverSongIs() {
    QFont::removeSubstitutions(QStringLiteral("宋体"));
    const QImage unmapped = drawSplashPicture(1.5);
    installSongFontSubstitution();
    QVERIFY(!QFont::substitutes(QStringLiteral("宋体")).isEmpty());
    QCOMPARE(drawSplashPicture(1.5), unmapped);
}

void tst_frmSplash::courses_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("actionAt");
    QTest::addColumn<qint64>("mainAt"); // -1: never shown
    QTest::addColumn<qint64>("goneAt"); // -1: still there at 10 s
    QTest::addColumn<int>("ticksLeft"); // SplashTicks at the end
    QTest::addColumn<int>("shellOpens");

    QTest::newRow("normal run") << "none" << 0 << qint64(1500) << qint64(2000) << 0 << 0;
    QTest::newRow("picture clicked at 0.7 s")
        << "picture" << 700 << qint64(-1) << qint64(700) << 7 << 0;
    QTest::newRow("picture clicked just before tick 15")
        << "picture" << 1499 << qint64(-1) << qint64(1499) << 14 << 0;
    QTest::newRow("picture clicked between 15 and 20")
        << "picture" << 1700 << qint64(1500) << qint64(1700) << 17 << 0;
    QTest::newRow("band clicked") << "band" << 700 << qint64(1500) << qint64(2000) << 0 << 0;
    QTest::newRow("Label1 clicked") << "label1" << 700 << qint64(1500) << qint64(2000) << 0 << 0;
    QTest::newRow("address clicked, countdown goes on")
        << "address" << 700 << qint64(1500) << qint64(2000) << 0 << 1;
    QTest::newRow("activated before tick 15")
        << "activate" << 1400 << qint64(1500) << qint64(2000) << 0 << 0;
    QTest::newRow("activated from the main window after tick 15 stops the countdown")
        << "from main window" << 1600 << qint64(1500) << qint64(-1) << 16 << 0;
    QTest::newRow("back from a message box after tick 15: the countdown goes on")
        << "from message box" << 1600 << qint64(1500) << qint64(2000) << 0 << 0;
}

void tst_frmSplash::courses() {
    QFETCH(QString, action);
    QFETCH(int, actionAt);
    QFETCH(qint64, mainAt);
    QFETCH(qint64, goneAt);
    QFETCH(int, ticksLeft);
    QFETCH(int, shellOpens);

    start();
    qint64 gone = runSplash(actionAt);
    QCOMPARE(gone, qint64(-1));
    test->clock.advanceTo(actionAt);
    if (action == "picture") {
        QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(400, 300));
    } else if (action == "band") {
        QTest::mouseClick(control<QGroupBox>("Frame1"), Qt::LeftButton, {}, QPoint(700, 40));
    } else if (action == "label1") {
        QTest::mouseClick(control<QLabel>("Label1"), Qt::LeftButton, {}, QPoint(20, 8));
    } else if (action == "address") {
        QTest::mouseClick(control<QLabel>("labURL"), Qt::LeftButton, {}, QPoint(5, 5));
    } else if (action == "activate") {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(splash, &activate);
    } else if (action == "from main window") {
        activate(mainWindow);
        activate(splash);
    } else if (action == "from message box") {
        // Shown over the splash: Windows gives the activation back to a box's owner.
        QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("未发现串口!"),
                        QMessageBox::Ok, splash);
        box.show();
        activate(&box);
        box.close();
        QCoreApplication::processEvents();
        activate(splash);
    }
    flushDeletes();
    gone = splash ? runSplash(10000) : test->clock.now();

    QCOMPARE(gone, goneAt);
    QCOMPARE(mainShownAt, mainAt);
    QCOMPARE(mainShows, mainAt < 0 ? 0 : 1);
    if (mainAt >= 0)
        QVERIFY(mainWindow && mainWindow->isVisible());
    QCOMPARE(SplashTicks, ticksLeft);
    QCOMPARE(SplashRunning, test->clock.now() < 1500);
    if (splash)
        QVERIFY(splash->isVisible() && !splash->Timer1()->isActive());
    QCOMPARE(test->shell.opened.size(), shellOpens);
    for (const auto& opened : test->shell.opened) {
        QCOMPARE(opened.target, QString(MakerWebAddress));
        QVERIFY(opened.directory.isNull());
        QCOMPARE(opened.showCommand, 4);
    }
}

void tst_frmSplash::mainWindowLoadsInsideTick15_data() {
    QTest::addColumn<int>("loadMs"); // virtual time the main window's load takes
    QTest::addColumn<qint64>("goneAt");
    QTest::newRow("instant load") << 0 << qint64(2000);
    QTest::newRow("load shorter than a tick") << 50 << qint64(2000);
    QTest::newRow("load over two ticks") << 250 << qint64(2200);
    QTest::newRow("message box open for 3 s") << 3000 << qint64(5000);
}

// The load runs inside the 15th tick with the splash on screen; ticks due meanwhile are not
// counted, and the five more ticks follow once it has returned.
void tst_frmSplash::mainWindowLoadsInsideTick15() {
    QFETCH(int, loadMs);
    QFETCH(qint64, goneAt);
    struct Seen {
        qint64 at;
        int ticks;
        bool running;
        bool splashVisible;
        bool mainVisible;
    };
    QList<Seen> seen;
    duringLoad = [&] {
        auto look = [&] {
            seen.push_back({test->clock.now(), SplashTicks, SplashRunning,
                            splash && splash->isVisible(), mainWindow->isVisible()});
        };
        look();
        test->platform.messages.show("未发现串口!", MessageBoxes::Icon::Information);
        test->clock.advance(loadMs);
        look();
    };
    start();
    QCOMPARE(runSplash(100000), goneAt);

    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].at, qint64(1500));
    QCOMPARE(seen[1].at, qint64(1500 + loadMs));
    for (const Seen& s : seen) {
        QCOMPARE(s.ticks, 15);
        QCOMPARE(s.running, false);
        QVERIFY(s.splashVisible);
        QVERIFY(!s.mainVisible);
    }
    QCOMPARE(test->messages.shown.size(), 1);
    QCOMPARE(test->messages.shown[0].atMs, qint64(1500));
    QVERIFY(mainWindow && mainWindow->isVisible());
    QCOMPARE(SplashTicks, 0);
}

void tst_frmSplash::addressColour_data() {
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<QColor>("colour"); // invalid: the default label text colour

    const QColor blue(0, 0, 255);
    const QColor black(0, 0, 0);
    QTest::newRow("no move") << QStringList{} << QColor();
    QTest::newRow("onto the address") << QStringList{"address"} << blue;
    QTest::newRow("address, then band") << QStringList{"address", "band"} << black;
    QTest::newRow("address, then picture") << QStringList{"address", "picture"} << blue;
    QTest::newRow("address, then Label1") << QStringList{"address", "label1"} << blue;
    QTest::newRow("band only") << QStringList{"band"} << black;
    QTest::newRow("band, then address") << QStringList{"band", "address"} << blue;
}

void tst_frmSplash::addressColour() {
    QFETCH(QStringList, moves);
    QFETCH(QColor, colour);
    start();
    auto* labURL = control<QLabel>("labURL");
    QVERIFY(labURL);
    const QColor initial = QApplication::palette(labURL).color(QPalette::WindowText);
    QCOMPARE(labURL->palette().color(QPalette::WindowText), initial);
    for (const QString& move : moves) {
        // Label1 tracks no moves: the window system hands a move over it to the band, at a
        // point inside the label.
        QWidget* over = move == "address"                    ? static_cast<QWidget*>(labURL)
                        : move == "band" || move == "label1" ? control<QGroupBox>("Frame1")
                                                             : static_cast<QWidget*>(splash);
        const QPoint at =
            move == "label1" ? control<QLabel>("Label1")->geometry().center() : QPoint(4, 4);
        QMouseEvent event(QEvent::MouseMove, at, over->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(over, &event);
    }
    QCOMPARE(labURL->palette().color(QPalette::WindowText), colour.isValid() ? colour : initial);
    QVERIFY(SplashTicks == 0 && splash->Timer1()->isActive());
}

void tst_frmSplash::programEndsWithItsLastWindow_data() {
    QTest::addColumn<bool>("withMainWindow");
    QTest::newRow("picture clicked before the main window") << false;
    QTest::newRow("main window closed first, then the splash") << true;
}

// On the real event loop: the program ends when its last window closes, and only then.
void tst_frmSplash::programEndsWithItsLastWindow() {
    QFETCH(bool, withMainWindow);
    start();
    if (withMainWindow) {
        test->clock.advanceTo(1600); // main window shown at 1500
        activate(mainWindow);
        activate(splash); // the countdown stops for good
        QVERIFY(!splash->Timer1()->isActive());
        QVERIFY(mainWindow && mainWindow->isVisible());
    }
    QStringList steps;
    QMetaObject::Connection ended =
        connect(qApp, &QGuiApplication::lastWindowClosed, this, [&] { steps << "ended"; });
    QTimer::singleShot(0, this, [&] {
        if (mainWindow) {
            mainWindow->close();
            steps << "main closed";
        }
        QTimer::singleShot(0, this, [&] {
            steps << "picture clicked";
            QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(400, 300));
        });
    });
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    bound.start(20000);
    const int exitCode = QApplication::exec();
    disconnect(ended);
    flushDeletes();

    QCOMPARE(exitCode, 0);
    QStringList expected{"picture clicked", "ended"};
    if (withMainWindow)
        expected.prepend("main closed");
    QCOMPARE(steps, expected);
    QVERIFY(!splash);
    QCOMPARE(mainShows, withMainWindow ? 1 : 0);
}

// The picture on the screen is drawn at the screen's device pixel ratio, not scaled up from
// one pixel per pixel. This case also runs on a screen of ratio 2 (tst_frmsplash_hidpi).
void tst_frmSplash::drawnAtTheScreensPixelRatio() {
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    start();
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    QCOMPARE(splash->devicePixelRatioF(), ratio);
    const QImage drawn = frmSplash::picture(ratio).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(drawn.size(), QSize(qCeil(800 * ratio), qCeil(641 * ratio)));
    QCOMPARE(drawn.devicePixelRatio(), ratio);
    const QImage shown = splash->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.devicePixelRatio(), ratio);
    // Device pixels of fine detail (grid lines, edges) match one for one.
    int same = 0, all = 0;
    for (int y = 0; y < drawn.height(); y += 7)
        for (int x = 0; x < drawn.width(); x += 5, ++all)
            same += shown.pixel(x, y) == drawn.pixel(x, y);
    QVERIFY2(same == all, qPrintable(QString("%1 of %2 device pixels").arg(same).arg(all)));
    // A picture drawn at one pixel per pixel and scaled up would differ at its edges.
    if (ratio > 1) {
        const QImage scaled = frmSplash::picture(1)
                                  .toImage()
                                  .scaled(drawn.size())
                                  .convertToFormat(QImage::Format_RGB32);
        QVERIFY(scaled != drawn);
    }
}

// Under a dark palette the address's blue and black are lightened until they read on the band.
void tst_frmSplash::addressReadableOnADarkBand() {
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    dark.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
    QApplication::setPalette(dark);
    start();
    auto* labURL = control<QLabel>("labURL");
    auto* band = control<QGroupBox>("Frame1");
    for (QWidget* over : {static_cast<QWidget*>(labURL), static_cast<QWidget*>(band)}) {
        QMouseEvent event(QEvent::MouseMove, QPoint(4, 4), over->mapToGlobal(QPoint(4, 4)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(over, &event);
        QVERIFY(contrastRatio(labURL->palette().color(QPalette::WindowText),
                              band->palette().color(QPalette::Window)) >= 4.5);
    }
    QApplication::setPalette(before);
}

QTEST_MAIN(tst_frmSplash)
#include "tst_frmsplash.moc"
