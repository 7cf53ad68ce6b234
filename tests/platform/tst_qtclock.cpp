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
    const std::uint32_t first = clock.tickCount();
    QElapsedTimer reference;
    reference.start();
    // Wait on the reference clock alone; the tick counter is read only before and after.
    while (reference.elapsed() < 40)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 referenceMs = reference.elapsed();
    const std::uint32_t passed = ticksBetween(first, clock.tickCount());
    QVERIFY2(passed >= 40, qPrintable(QString::number(passed)));
    QVERIFY2(passed <= referenceMs + 2, qPrintable(QString::number(passed)));
}

QTEST_GUILESS_MAIN(tst_QtClock)
#include "tst_qtclock.moc"
