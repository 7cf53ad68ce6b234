#include "platform/qtprecisetimer.h"
#include "support/virtualclock.h"

#include <QTest>

#include <functional>
#include <memory>
#include <vector>

// PreciseTimer in both backends: on the real event loop a deadline is never missed early and
// events keep their order (no wall-clock figures); in virtual time each fires at its exact µs.
namespace {

enum class Backend { Virtual, Qt };

class Rig {
public:
    explicit Rig(Backend backend) : m_backend(backend) {}
    PreciseTimers& timers() {
        return m_backend == Backend::Virtual ? static_cast<PreciseTimers&>(m_clock) : m_qt;
    }
    // Lets time pass until `done` holds: timer by timer in virtual time, on the event loop for Qt.
    bool runUntil(const std::function<bool()>& done) {
        if (m_backend == Backend::Qt)
            return QTest::qWaitFor(done, 20000);
        for (int steps = 0; !done(); ++steps)
            if (steps > 1000 || !m_clock.advanceToNextTick())
                return false;
        return true;
    }
    VirtualClock& clock() { return m_clock; }

private:
    Backend m_backend;
    VirtualClock m_clock;
    QtPreciseTimers m_qt;
};

// Records the moment of each expiry of a timer, on its own clock.
struct Expiries {
    Expiries(PreciseTimer& timer, PreciseTimers& timers) {
        QObject::connect(&timer, &PreciseTimer::expired, [&] { at.push_back(timers.nowUs()); });
    }
    std::vector<std::int64_t> at;
};

} // namespace

Q_DECLARE_METATYPE(Backend)

class TstPreciseTimer : public QObject {
    Q_OBJECT
private slots:
    void firesOnceNeverEarly_data();
    void firesOnceNeverEarly();
    void stoppedOrMovedKeepsOrder_data();
    void stoppedOrMovedKeepsOrder();
    void virtualTimeToTheMicrosecond();
    void virtualTimeSharedWithMillisecondTimers();
};

// Silences of a serial line (115200, 19200, 9600 bit/s) and a deadline already past.
void TstPreciseTimer::firesOnceNeverEarly_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("inUs");
    for (const auto& [name, backend] :
         {std::pair{"virtual", Backend::Virtual}, std::pair{"qt", Backend::Qt}})
        for (const int us : {-500, 0, 365, 1750, 3646}) {
            QTest::addRow("%s %d us", name, us) << backend << us;
        }
}

void TstPreciseTimer::firesOnceNeverEarly() {
    QFETCH(Backend, backend);
    QFETCH(int, inUs);
    Rig rig(backend);
    auto timer = rig.timers().createPreciseTimer();
    Expiries expiries(*timer, rig.timers());
    const std::int64_t deadline = rig.timers().nowUs() + inUs;
    timer->startAt(deadline);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->deadlineUs(), deadline);
    QVERIFY(expiries.at.empty()); // never from within startAt()
    QVERIFY(rig.runUntil([&] { return !expiries.at.empty(); }));
    QVERIFY(!timer->isActive());
    QVERIFY2(expiries.at.front() >= deadline,
             qPrintable(QString("fired %1 µs early").arg(deadline - expiries.at.front())));
    // One shot: a later reference timer fires, this one not again.
    auto reference = rig.timers().createPreciseTimer();
    Expiries referenceExpiries(*reference, rig.timers());
    reference->startAt(rig.timers().nowUs() + 5000);
    QVERIFY(rig.runUntil([&] { return !referenceExpiries.at.empty(); }));
    QCOMPARE(expiries.at.size(), std::size_t(1));
}

// A stopped timer does not fire; one moved to a later deadline fires after a timer that was due
// in between, one moved earlier fires before it.
void TstPreciseTimer::stoppedOrMovedKeepsOrder_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("moveToUs"); // -1: stopped
    QTest::addColumn<bool>("firesFirst");
    for (const auto& [name, backend] :
         {std::pair{"virtual", Backend::Virtual}, std::pair{"qt", Backend::Qt}}) {
        QTest::addRow("%s stopped", name) << backend << -1 << false;
        QTest::addRow("%s moved later", name) << backend << 30000 << false;
        QTest::addRow("%s moved earlier", name) << backend << 500 << true;
    }
}

void TstPreciseTimer::stoppedOrMovedKeepsOrder() {
    QFETCH(Backend, backend);
    QFETCH(int, moveToUs);
    QFETCH(bool, firesFirst);
    Rig rig(backend);
    auto timer = rig.timers().createPreciseTimer();
    auto between = rig.timers().createPreciseTimer();
    std::vector<QString> order;
    connect(timer.get(), &PreciseTimer::expired, [&] { order.push_back("timer"); });
    connect(between.get(), &PreciseTimer::expired, [&] { order.push_back("between"); });
    const std::int64_t start = rig.timers().nowUs();
    timer->startAt(start + 5000);
    between->startAt(start + 15000);
    if (moveToUs < 0)
        timer->stop();
    else
        timer->startAt(start + moveToUs);
    QVERIFY(rig.runUntil([&] { return order.size() == (moveToUs < 0 ? 1u : 2u); }));
    if (moveToUs < 0) {
        // A later reference proves the stopped one had its chance.
        between->startAt(rig.timers().nowUs() + 20000);
        QVERIFY(rig.runUntil([&] { return order.size() == 2; }));
        QCOMPARE(order, (std::vector<QString>{"between", "between"}));
        return;
    }
    QCOMPARE(order.front(), firesFirst ? QString("timer") : QString("between"));
}

void TstPreciseTimer::virtualTimeToTheMicrosecond() {
    VirtualClock clock;
    auto timer = clock.createPreciseTimer();
    Expiries expiries(*timer, clock);
    timer->startAt(3646);
    clock.advanceToUs(3645);
    QVERIFY(expiries.at.empty());
    QCOMPARE(clock.now(), 3); // whole milliseconds, rounded down
    clock.advanceUs(1);
    QCOMPARE(expiries.at, std::vector<std::int64_t>{3646});
    // A deadline already past fires at the next advance, at the present moment.
    timer->startAt(1000);
    clock.advanceUs(0);
    QCOMPARE(expiries.at, (std::vector<std::int64_t>{3646, 3646}));
}

// Millisecond and µs timers on one clock: each fires at its own moment, those due together in
// the order they were armed.
void TstPreciseTimer::virtualTimeSharedWithMillisecondTimers() {
    VirtualClock clock;
    auto ms = clock.createTimer();
    auto precise = clock.createPreciseTimer();
    auto together = clock.createPreciseTimer();
    std::vector<std::pair<QString, std::int64_t>> fired;
    connect(ms.get(), &Timer::tick, [&] { fired.emplace_back("ms", clock.nowUs()); });
    connect(precise.get(), &PreciseTimer::expired,
            [&] { fired.emplace_back("precise", clock.nowUs()); });
    connect(together.get(), &PreciseTimer::expired,
            [&] { fired.emplace_back("together", clock.nowUs()); });
    clock.advanceUs(250);
    ms->setInterval(2);
    ms->start(); // due at 2250 µs
    precise->startAt(1999);
    together->startAt(2250); // armed after the ms timer: after it
    clock.advance(3);
    QCOMPARE(clock.nowUs(), 3250);
    const std::vector<std::pair<QString, std::int64_t>> expected{
        {"precise", 1999}, {"ms", 2250}, {"together", 2250}};
    QCOMPARE(fired, expected);
}

QTEST_GUILESS_MAIN(TstPreciseTimer)
#include "tst_precisetimer.moc"
