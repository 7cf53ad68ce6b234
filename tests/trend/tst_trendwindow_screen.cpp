// The trend window on a 1024 × 600 screen (the offscreen platform configured with that screen
// by its test): it opens within the available screen, at least 800 × 500, with every control
// inside it.
#include "support/virtualclock.h"
#include "trend/trendmodel.h"
#include "trend/trendwindow.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

class tst_trendwindow_screen : public QObject {
    Q_OBJECT
private slots:
    void fitsTheAvailableScreen();
};

void tst_trendwindow_screen::fitsTheAvailableScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QCOMPARE(screen->geometry().size(), QSize(1024, 600));

    VirtualClock clock;
    TrendModel model({"temp-ch1", "temp-ch2", "board-temp"});
    TrendWindow window(model, clock);
    window.setSource("/dev/ttyUSB0", 1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY2(screen->availableGeometry().contains(window.frameGeometry()),
             qPrintable(QString("%1×%2")
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())));
    QVERIFY(window.width() >= 800 && window.height() >= 500);
    QVERIFY(window.size().width() >= window.minimumSizeHint().width());
    // Nothing cut off on the right or at the bottom.
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect inWindow(child->mapTo(&window, QPoint(0, 0)), child->size());
        QVERIFY2(window.rect().contains(inWindow), qPrintable(child->objectName()));
    }
}

QTEST_MAIN(tst_trendwindow_screen)
#include "tst_trendwindow_screen.moc"
