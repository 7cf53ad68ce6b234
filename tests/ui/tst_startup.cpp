/*
 * Drives the splash start-up on a test clock and checks the state just before and at 1500 ms and
 * 2000 ms. For each data row, init builds a new platform and fake serial library, while the main
 * window is created later, by the callback the test hands to Main. Messages are recorded by the
 * platform, so the test can tell when they came and whether the window was showing.
 */
#include "support/fakeseriallibrary.h"
#include "support/testplatform.h"
#include "ui/frmmain.h"
#include "ui/frmsplash.h"
#include "ui/startup.h"

#include <QComboBox>
#include <QPointer>
#include <QTest>

#include <memory>

// The start-up with the real main window: the splash opens it at its 15th tick, whose load
// (port list, remembered settings, the no-port message) runs inside that tick.
class tst_Startup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void mainWindowLoadsInsideTheFifteenthTick_data();
    void mainWindowLoadsInsideTheFifteenthTick();

private:
    std::unique_ptr<TestPlatform> test;
    std::unique_ptr<FakeSerialLibrary> serial;
    std::unique_ptr<frmMain> window;
};

void tst_Startup::init() {
    // These two are globals that outlast a row, so a row that stopped halfway would otherwise
    // leave its count to the next.
    SplashRunning = false;
    SplashTicks = 0;
    test = std::make_unique<TestPlatform>();
    serial = std::make_unique<FakeSerialLibrary>(test->clock);
}

void tst_Startup::cleanup() {
    // The window holds the serial library and the platform, so it goes first; pending deletions
    // run while both still exist.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    serial.reset();
    test.reset();
}

void tst_Startup::mainWindowLoadsInsideTheFifteenthTick_data() {
    QTest::addColumn<QSet<int>>("openable");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("portEntries");
    QTest::newRow("no port: the warning during the tick") << QSet<int>{} << 1 << 0;
    QTest::newRow("ports 2 and 7") << QSet<int>{2, 7} << 0 << 2;
}

void tst_Startup::mainWindowLoadsInsideTheFifteenthTick() {
    QFETCH(QSet<int>, openable);
    QFETCH(int, messages);
    QFETCH(int, portEntries);
    serial->setOpenablePorts(openable);

    qint64 createdAt = -1;
    // Starts true so that only a message shown while the window is hidden can make it false.
    bool visibleDuringMessage = true;
    test->messages.onShow = [&](const MessageBoxRecorder::Shown&) {
        // The pointer is still null while frmMain's constructor runs, so a message from there
        // counts as not visible.
        visibleDuringMessage = window && window->isVisible();
    };
    QPointer<frmSplash> splash = Main(test->platform, [&] {
        createdAt = test->clock.now();
        window = std::make_unique<frmMain>(test->platform, *serial);
        window->showWindow();
    });
    QCoreApplication::processEvents();

    test->clock.advanceTo(1499);
    QVERIFY(!window);
    QVERIFY(test->messages.shown.isEmpty());

    test->clock.advanceTo(1500);
    QCOMPARE(createdAt, qint64(1500));
    QVERIFY(window && window->isVisible());
    QCOMPARE(SplashRunning, false);
    QCOMPARE(window->findChild<QComboBox*>("ComboPort")->count(), portEntries);
    QCOMPARE(test->messages.shown.size(), messages);
    if (messages) {
        const auto& shown = test->messages.shown.first();
        QCOMPARE(shown.text, QStringLiteral("未发现串口!"));
        QCOMPARE(shown.title, QStringLiteral("警告"));
        QCOMPARE(shown.atMs, qint64(1500));
        QVERIFY2(!visibleDuringMessage, "the message comes before the main window shows");
    }

    // Five more ticks, then the splash is gone and only the main window is left.
    test->clock.advanceTo(1999);
    QVERIFY(splash && splash->isVisible());
    test->clock.advanceTo(2000);
    // Deferred deletions are delivered explicitly here, so that the QPointer has turned null
    // before it is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!splash);
    QCOMPARE(SplashTicks, 0);
    QVERIFY(window->isVisible());
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
