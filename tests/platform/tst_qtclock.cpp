#include "platform/clock.h"
#include "platform/qtclock.h"

#include <QElapsedTimer>
#include <QTest>

// The real tick counter must move with the monotonic clock: the channel's silence rule
// measures every frame gap with it.
class tst_QtClock : public QObject {
    Q_OBJECT
private slots:
    void followsTheMonotonicClock();
};

void tst_QtClock::followsTheMonotonicClock() {
    const QtClock clock;
    // `outer` spans both tick reads and `inner` lies between them, whatever the scheduler does.
    QElapsedTimer outer;
    outer.start();
    const std::uint32_t first = clock.tickCount();
    QElapsedTimer inner;
    inner.start();
    // Wait on the reference clock alone; the tick counter is read only before and after.
    while (inner.elapsed() < 40)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const std::uint32_t passed = ticksBetween(first, clock.tickCount());
    const qint64 outerMs = outer.elapsed();
    QVERIFY2(passed >= 40, qPrintable(QString::number(passed)));
    // Whole-millisecond ticks: one more at each end.
    QVERIFY2(passed <= outerMs + 2, qPrintable(QString::number(passed)));
}

QTEST_GUILESS_MAIN(tst_QtClock)
#include "tst_qtclock.moc"
