/*
 * Runs shared checks against Qt timers and virtual-time timers, then finer ones that suit a single
 * backend. Rig hides the choice: make() hands out a timer of the chosen backend, and runUntil()
 * passes time in that backend's way until a condition holds. Listeners connected to Timer::tick
 * record what happened, and the tests compare that record. Tests on VirtualClock alone check exact
 * due times and the wrapping tick count; tests on Qt alone check only which timer ticked before
 * another, as real delays vary with load.
 */
#include "platform/qttimer.h"
#include "support/virtualclock.h"

#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

// The Timer interface in both backends: the Qt timers on the real event loop (order only,
// never wall-clock figures) and the virtual-time timers of the tests (exact milliseconds).
namespace {

enum class Backend { Virtual, Qt };

class Rig {
public:
    explicit Rig(Backend backend) : m_backend(backend) {}

    // Timers belong to the caller. The tests declare them after the Rig, so they are destroyed
    // before the clock and the factory that made them.
    std::unique_ptr<Timer> make() {
        return m_backend == Backend::Virtual ? m_clock.createTimer() : m_qt.createTimer();
    }

    // Lets time pass until `done` holds: tick by tick in virtual time, on the event loop for Qt.
    bool runUntil(const std::function<bool()>& done) {
        if (m_backend == Backend::Qt)
            return QTest::qWaitFor(done, 20000);
        // done() is asked before each step, so a condition that already holds moves no time. The
        // step bound ends the loop when ticks keep coming but the condition stays false;
        // advanceToNextTick() returning false ends it too.
        for (int steps = 0; !done(); ++steps)
            if (steps > 100000 || !m_clock.advanceToNextTick())
                return false;
        return true;
    }

    // Lets `count` ticks of a fresh reference timer pass.
    bool runTicks(int interval, int count) {
        // The reference timer dies on return, so its ticks do not go on into the next wait. Other
        // timers of the Rig can tick meanwhile: runTicks(30, 3) gives them 90 ms of virtual time.
        auto reference = make();
        reference->setInterval(interval);
        int ticks = 0;
        QObject::connect(reference.get(), &Timer::tick, [&] { ++ticks; });
        reference->start();
        return runUntil([&] { return ticks >= count; });
    }

    VirtualClock& clock() { return m_clock; }

private:
    Backend m_backend;
    VirtualClock m_clock;
    QtTimerFactory m_qt;
};

void addBackendRows(const char* suffix = "") {
    QTest::addRow("virtual%s", suffix) << Backend::Virtual;
    QTest::addRow("qt%s", suffix) << Backend::Qt;
}

} // namespace

// Needed for Backend as a test data column. The macro must stand at global scope, hence after the
// unnamed namespace is closed.
Q_DECLARE_METATYPE(Backend)

class tst_Timers : public QObject {
    Q_OBJECT

private slots:
    void listenersRunInBindOrder_data();
    void listenersRunInBindOrder();
    void intervalReadsBack_data();
    void intervalReadsBack();
    void noIntervalNoTick_data();
    void noIntervalNoTick();

    void virtualFirstTickOneIntervalAfterStart_data();
    void virtualFirstTickOneIntervalAfterStart();
    void virtualRestart_data();
    void virtualRestart();
    void virtualSameDueTimeTicksInStartOrder();
    void virtualTickCountWraps_data();
    void virtualTickCountWraps();

    void qtFirstTickComesOneIntervalLater();
    void qtRestart_data();
    void qtRestart();
};

void tst_Timers::listenersRunInBindOrder_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("ownerStops");
    QTest::addRow("virtual") << Backend::Virtual << false;
    QTest::addRow("qt") << Backend::Qt << false;
    QTest::addRow("virtual, owner stops the timer") << Backend::Virtual << true;
    QTest::addRow("qt, owner stops the timer") << Backend::Qt << true;
}

// The owner binds first and runs first; a listener bound later (the channel, the search)
// still gets the tick in which the owner stopped the timer, and no tick after it.
void tst_Timers::listenersRunInBindOrder() {
    QFETCH(Backend, backend);
    QFETCH(bool, ownerStops);
    Rig rig(backend);
    auto timer = rig.make();
    timer->setInterval(30);
    QStringList log;
    QObject::connect(timer.get(), &Timer::tick, [&] {
        log << "owner";
        if (ownerStops)
            timer->stop();
    });
    QObject::connect(timer.get(), &Timer::tick, [&] { log << "search"; });
    QObject::connect(timer.get(), &Timer::tick, [&] { log << "third"; });
    timer->start();

    // Three listeners log once per tick, so the wait is for 3 entries when the owner stops the
    // timer in the first tick and for 6 otherwise.
    const int ticks = ownerStops ? 1 : 2;
    QVERIFY(rig.runUntil([&] { return log.size() >= 3 * ticks; }));
    QStringList expected;
    for (int i = 0; i < ticks; ++i)
        expected << "owner"
                 << "search"
                 << "third";
    QCOMPARE(log, expected);

    if (ownerStops) {
        QVERIFY(!timer->isActive());
        QVERIFY(rig.runTicks(30, 3));
        QCOMPARE(log, expected);
    }
}

void tst_Timers::intervalReadsBack_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("interval");
    for (int interval : {10, 50, 100, 300, 1250}) {
        QTest::addRow("virtual %d ms", interval) << Backend::Virtual << interval;
        QTest::addRow("qt %d ms", interval) << Backend::Qt << interval;
    }
}

void tst_Timers::intervalReadsBack() {
    QFETCH(Backend, backend);
    QFETCH(int, interval);
    Rig rig(backend);
    auto timer = rig.make();
    QCOMPARE(timer->interval(), 0);
    QVERIFY(!timer->isActive());
    timer->setInterval(interval);
    QCOMPARE(timer->interval(), interval);
    timer->setEnabled(true);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), interval);
    timer->setEnabled(false);
    QVERIFY(!timer->isActive());
    QCOMPARE(timer->interval(), interval);
}

void tst_Timers::noIntervalNoTick_data() {
    QTest::addColumn<Backend>("backend");
    addBackendRows();
}

// Enabled with no interval, a timer stays silent; an interval set later starts its ticks.
void tst_Timers::noIntervalNoTick() {
    QFETCH(Backend, backend);
    Rig rig(backend);
    auto timer = rig.make();
    int ticks = 0;
    QObject::connect(timer.get(), &Timer::tick, [&] { ++ticks; });
    timer->start();
    QVERIFY(timer->isActive());
    // Active is not the same as ticking: about 100 ms pass here with the timer enabled, and its
    // count must stay 0.
    QVERIFY(rig.runTicks(20, 5));
    QCOMPARE(ticks, 0);

    const auto setAt = rig.clock().now();
    timer->setInterval(20);
    QVERIFY(rig.runUntil([&] { return ticks >= 1; }));
    // The countdown starts when the interval is set, not at start(): set at 100, the tick comes at
    // 120. Real time gives no exact figure, and nothing advances the virtual clock under the Qt
    // backend.
    if (backend == Backend::Virtual)
        QCOMPARE(rig.clock().now(), setAt + 20);
}

void tst_Timers::virtualFirstTickOneIntervalAfterStart_data() {
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("startAt");
    QTest::newRow("10 ms from 0") << 10 << 0;
    QTest::newRow("50 ms from 7") << 50 << 7;
    QTest::newRow("100 ms from 1234") << 100 << 1234;
    QTest::newRow("300 ms from 5") << 300 << 5;
    QTest::newRow("1200 ms from 299") << 1200 << 299;
}

void tst_Timers::virtualFirstTickOneIntervalAfterStart() {
    QFETCH(int, interval);
    QFETCH(int, startAt);
    VirtualClock clock;
    auto timer = clock.createTimer();
    timer->setInterval(interval);
    QList<qint64> tickTimes;
    QObject::connect(timer.get(), &Timer::tick, [&] { tickTimes << clock.now(); });
    clock.advance(startAt);
    timer->start();

    // For 50 ms from 7: silent up to 56, the first tick at 57, then 107 and 157.
    clock.advanceTo(startAt + interval - 1);
    QVERIFY(tickTimes.isEmpty());
    clock.advance(1);
    QCOMPARE(tickTimes, QList<qint64>{startAt + interval});
    // One jump covers two ticks; each listener call must see its own due time in now(), not the
    // end of the jump.
    clock.advance(2 * interval);
    const QList<qint64> expected{startAt + interval, startAt + 2 * interval,
                                 startAt + 3 * interval};
    QCOMPARE(tickTimes, expected);
}

void tst_Timers::virtualRestart_data() {
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("stopAt"); // -1: not stopped, start() while running
    QTest::addColumn<int>("startAt");
    QTest::addColumn<qint64>("nextTick");

    QTest::newRow("stop and start at 40 of 100") << 100 << 40 << 40 << qint64(140);
    QTest::newRow("stop and start 1 ms before the tick") << 100 << 99 << 99 << qint64(199);
    QTest::newRow("stop and start after a tick") << 300 << 450 << 450 << qint64(750);
    QTest::newRow("stopped a while, then started") << 100 << 40 << 500 << qint64(600);
    // start() on a running timer must change nothing, so the tick stays at 100 rather than moving
    // to 140.
    QTest::newRow("start while running keeps the countdown") << 100 << -1 << 40 << qint64(100);
}

void tst_Timers::virtualRestart() {
    QFETCH(int, interval);
    QFETCH(int, stopAt);
    QFETCH(int, startAt);
    QFETCH(qint64, nextTick);
    VirtualClock clock;
    auto timer = clock.createTimer();
    timer->setInterval(interval);
    QList<qint64> tickTimes;
    QObject::connect(timer.get(), &Timer::tick, [&] { tickTimes << clock.now(); });
    timer->start();
    if (stopAt >= 0) {
        clock.advanceTo(stopAt);
        timer->stop();
    }
    clock.advanceTo(startAt);
    timer->start();
    // Ticks before the restart do not count, such as the one at 300 in the 300 ms row.
    tickTimes.clear();

    clock.advanceTo(nextTick - 1);
    // An old due time that survived the stop would show here: in the row stopped at 99, a tick at
    // 100 while the next is due at 199.
    QVERIFY(tickTimes.isEmpty());
    clock.advanceTo(nextTick + interval);
    const QList<qint64> expected{nextTick, nextTick + interval};
    QCOMPARE(tickTimes, expected);
}

// Two timers due in the same millisecond tick in the order in which they were armed for it, so
// late comes before early at 150 though early was started first.
void tst_Timers::virtualSameDueTimeTicksInStartOrder() {
    VirtualClock clock;
    auto late = clock.createTimer();
    auto early = clock.createTimer();
    QStringList log;
    late->setInterval(100);
    early->setInterval(50);
    QObject::connect(late.get(), &Timer::tick, [&] { log << QString("late@%1").arg(clock.now()); });
    QObject::connect(early.get(), &Timer::tick,
                     [&] { log << QString("early@%1").arg(clock.now()); });
    early->start();
    clock.advance(50);
    late->start(); // armed for 150 before early's tick at 100 arms it for 150 too
    clock.advance(100);
    QCOMPARE(log, (QStringList{"early@50", "early@100", "late@150", "early@150"}));
}

void tst_Timers::virtualTickCountWraps_data() {
    QTest::addColumn<quint32>("tickBase");
    QTest::addColumn<int>("startAt");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<bool>("wraps");

    QTest::newRow("no wrap") << quint32(1000) << 0 << 100 << false;
    // The count starts at 0xFFFFFFCE and reaches 0 after 50 ms, so the later reading is 50;
    // ticksBetween() must still give 100.
    QTest::newRow("wrap 50 ms ahead") << quint32(0xFFFFFFFFu - 49) << 0 << 100 << true;
    QTest::newRow("wrap on the next ms") << quint32(0xFFFFFFFFu) << 0 << 1 << true;
    QTest::newRow("wrap after some time") << quint32(0xFFFFFF00u) << 200 << 150 << true;
    // The first reading is already 0 after 100 ms, so both readings lie past the wrap and the
    // later one, 20, is the larger.
    QTest::newRow("reading exactly at the wrap") << quint32(0xFFFFFF9Cu) << 100 << 20 << false;
}

// The 32-bit tick count wraps like a system tick count; the elapsed time stays right.
void tst_Timers::virtualTickCountWraps() {
    QFETCH(quint32, tickBase);
    QFETCH(int, startAt);
    QFETCH(int, elapsed);
    QFETCH(bool, wraps);
    VirtualClock clock(tickBase);
    QCOMPARE(clock.tickCount(), tickBase);
    clock.advance(startAt);
    const std::uint32_t earlier = clock.tickCount();
    clock.advance(elapsed);
    const std::uint32_t later = clock.tickCount();
    QCOMPARE(later < earlier, wraps);
    QCOMPARE(ticksBetween(earlier, later), std::uint32_t(elapsed));
}

// A long timer started with a short one ticks after the short one's first ticks.
void tst_Timers::qtFirstTickComesOneIntervalLater() {
    Rig rig(Backend::Qt);
    auto slow = rig.make();
    auto fast = rig.make();
    slow->setInterval(200);
    fast->setInterval(40);
    int fastTicks = 0;
    // -1 means the slow timer has not ticked yet; only its first tick copies the count, so later
    // ones cannot overwrite it.
    int fastTicksBeforeSlow = -1;
    QObject::connect(fast.get(), &Timer::tick, [&] { ++fastTicks; });
    QObject::connect(slow.get(), &Timer::tick, [&] {
        if (fastTicksBeforeSlow < 0)
            fastTicksBeforeSlow = fastTicks;
    });
    slow->start();
    fast->start();
    QVERIFY(rig.runUntil([&] { return fastTicksBeforeSlow >= 0; }));
    QVERIFY2(fastTicksBeforeSlow >= 1, "the long timer ticked at once");
}

void tst_Timers::qtRestart_data() {
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<bool>("slowTicksDuringRestarts");
    QTest::newRow("stop and start restarts the countdown") << true << false;
    QTest::newRow("start while running keeps the countdown") << false << true;
}

// The slow timer (150 ms) is started again on each of ten ticks of a fast one (30 ms).
void tst_Timers::qtRestart() {
    QFETCH(bool, stopFirst);
    QFETCH(bool, slowTicksDuringRestarts);
    Rig rig(Backend::Qt);
    auto slow = rig.make();
    auto fast = rig.make();
    slow->setInterval(150);
    fast->setInterval(30);
    int fastTicks = 0;
    int slowTicks = 0;
    QObject::connect(slow.get(), &Timer::tick, [&] { ++slowTicks; });
    QObject::connect(fast.get(), &Timer::tick, [&] {
        // Ten restarts at 30 ms span about 300 ms, twice the slow interval. With stop() each one
        // begins the 150 ms anew, so the slow timer does not run out while fast ticks keep coming;
        // without it the first countdown ends among them. After the tenth the slow timer is left
        // alone.
        if (++fastTicks > 10)
            return;
        if (stopFirst)
            slow->stop();
        slow->start();
    });
    slow->start();
    fast->start();
    QVERIFY(rig.runUntil([&] { return fastTicks >= 10; }));
    QCOMPARE(slowTicks > 0, slowTicksDuringRestarts);
    // With the restarts over, the slow timer must tick in both rows; in the row that stops first,
    // this is its first tick.
    QVERIFY(rig.runUntil([&] { return slowTicks > 0; }));
}

QTEST_GUILESS_MAIN(tst_Timers)
#include "tst_timers.moc"
