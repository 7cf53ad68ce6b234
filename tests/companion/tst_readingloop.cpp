// The reading loop in virtual time against the simulated module.
#include "client/readingloop.h"
#include "master/modbusmaster.h"
#include "support/simlinetransport.h"
#include "support/virtualclock.h"

#include <QTest>

namespace {

std::vector<const RegisterName*> names(std::initializer_list<const char*> list) {
    std::vector<const RegisterName*> out;
    for (const char* n : list)
        out.push_back(findRegisterName(n));
    return out;
}

struct Fixture {
    explicit Fixture(std::vector<const RegisterName*> regs, int intervalMs, int count)
        : module(0x1234), transport(clock), master(transport, clock, clock, {100, 0}),
          loop(master, 1, std::move(regs), intervalMs, count, clock, clock) {
        QObject::connect(&loop, &ReadingLoop::reading,
                         [this](const Reading& r) { readings.push_back(r); });
        QObject::connect(&loop, &ReadingLoop::finished, [this] { ++finished; });
        transport.attach(module);
        transport.open();
        clock.advance(10); // open, and the line silent since
    }
    VirtualClock clock;
    SimModule module;
    SimLineTransport transport;
    ModbusMaster master;
    ReadingLoop loop;
    std::vector<Reading> readings;
    int finished = 0;
};

} // namespace

class TstReadingLoop : public QObject {
    Q_OBJECT
private slots:
    void readsAtItsInterval();
    void backToBackAtZero();
    void failuresAreReadingsOfTheirOwn();
    void vanishedPortEndsIt();
    void lostPortIsReopened();
    void lostPortBackToBack();
    void stopEndsAtOnce();
};

void TstReadingLoop::readsAtItsInterval() {
    Fixture f(names({"temp-ch2", "temp-ch1", "board-temp"}), 1000, 3);
    f.module.setTempCh1(-5);
    f.module.setTempCh2(static_cast<std::int16_t>(-2048));
    f.loop.start();
    f.clock.advance(10000);
    QCOMPARE(f.finished, 1);
    QCOMPARE(f.readings.size(), std::size_t{3});
    for (int i = 0; i < 3; ++i) {
        const Reading& r = f.readings[std::size_t(i)];
        QVERIFY(r.ok);
        QCOMPARE(r.number, i + 1);
        QCOMPARE(r.atMs, std::int64_t{1000} * i);
        // In the order asked, whatever order the requests took.
        QCOMPARE(r.values.size(), std::size_t{3});
        QCOMPARE(r.values[0].first->name, std::string_view("temp-ch2"));
        QCOMPARE(decodeRegister(*r.values[0].first, r.values[0].second).text, std::string("error"));
        QCOMPARE(decodeRegister(*r.values[1].first, r.values[1].second).text, std::string("-0.5"));
        QCOMPARE(decodeRegister(*r.values[2].first, r.values[2].second).text, std::string("30.1"));
    }
    // Two requests a reading: both temperatures together, the board temperature alone.
    QCOMPARE(int(f.transport.writes.size()), 6);
}

void TstReadingLoop::backToBackAtZero() {
    Fixture f(names({"temp-ch1", "temp-ch2"}), 0, 5);
    f.loop.start();
    f.clock.advance(1000);
    QCOMPARE(f.readings.size(), std::size_t{5});
    // 8 + 9 characters at 9600 bit/s (17.7 ms) and the module's 5 ms: 23 ms a reading in whole
    // ms, and each request after the first waits 3.5 characters of silence (3646 µs) after the
    // reply before it goes out; a reading is stamped, in whole ms, when it is asked for.
    for (std::size_t i = 1; i < f.readings.size(); ++i)
        QCOMPARE(f.readings[i].atMs, (23'000 + 26'646 * std::int64_t(i - 1)) / 1000);
}

void TstReadingLoop::failuresAreReadingsOfTheirOwn() {
    Fixture f(names({"temp-ch1"}), 500, 4);
    f.loop.start();
    f.clock.advance(600);
    QCOMPARE(f.readings.size(), std::size_t{2});
    f.module.faults().silent = true;
    f.clock.advance(500);
    f.module.faults().silent = false;
    f.module.faults().badCrc = true;
    f.clock.advance(500);
    f.module.faults().badCrc = false;
    f.clock.advance(5000);
    QCOMPARE(f.readings.size(), std::size_t{4});
    QVERIFY(f.readings[0].ok && f.readings[1].ok);
    QCOMPARE(f.readings[2].failure.outcome, RequestOutcome::TimedOut);
    QVERIFY(f.readings[2].values.empty());
    QCOMPARE(f.readings[3].failure.outcome, RequestOutcome::BadFrame);
    QCOMPARE(f.loop.failures(), 2);
    // The loop keeps its pace through a time-out: a reading every 500 ms.
    QCOMPARE(f.readings[3].atMs, std::int64_t{1500});
    QCOMPARE(f.finished, 1);
}

void TstReadingLoop::vanishedPortEndsIt() {
    Fixture f(names({"temp-ch1"}), 100, 0);
    f.loop.start();
    f.clock.advance(250);
    QCOMPARE(f.readings.size(), std::size_t{3});
    f.transport.unplug(); // between readings: the next one finds it gone
    QCOMPARE(f.readings.size(), std::size_t{3});
    f.clock.advance(50);
    QCOMPARE(f.readings.size(), std::size_t{4});
    QCOMPARE(f.readings.back().atMs, std::int64_t{300});
    QCOMPARE(f.readings.back().failure.outcome, RequestOutcome::PortGone);
    QVERIFY(f.loop.portGone());
    QCOMPARE(f.finished, 1);
    f.clock.advance(1000);
    QCOMPARE(f.readings.size(), std::size_t{4});
}

void TstReadingLoop::lostPortIsReopened() {
    Fixture f(names({"temp-ch1"}), 500, 20);
    f.loop.setReopen(ReopenBackoff{});
    f.loop.start();
    f.clock.advance(700);
    f.transport.unplug();
    f.clock.advance(4300); // 5000 ms after the start
    f.transport.plugIn();
    f.clock.advance(20000);

    QCOMPARE(f.finished, 1);
    QCOMPARE(f.readings.size(), std::size_t{20});
    // The loop keeps its times through the gap: a reading every 500 ms, ok or missing.
    for (std::size_t i = 0; i < f.readings.size(); ++i) {
        const Reading& r = f.readings[i];
        QCOMPARE(r.atMs, std::int64_t(500 * i));
        const bool missing = r.atMs >= 1000 && r.atMs <= 8000;
        QCOMPARE(r.ok, !missing);
        if (!missing)
            continue;
        QCOMPARE(r.failure.outcome, RequestOutcome::PortGone);
        // The loss's own reason, then the last open's.
        QCOMPARE(r.failure.detail, r.atMs == 1000 ? QString("/dev/ttySIM: unplugged")
                                   : r.atMs <= 2000
                                       ? QString("/dev/ttySIM: unplugged; reopening")
                                       : QString("No such file or directory; reopening"));
        // Only the loss's reading asked the port.
        QCOMPARE(r.failure.attempts, 0);
    }
    QCOMPARE(f.loop.failures(), 15);
    QVERIFY(!f.loop.portGone());
    // Opened again after 1 s, 2 s and 4 s (an open takes 1 ms here), from the loss at 1000 ms;
    // the fixture opened first at 0 and started the loop at 10.
    QCOMPARE(f.transport.openAttempts, (std::vector<std::int64_t>{0, 2010, 4011, 8012}));
    // Nothing was written while the port was away.
    QCOMPARE(int(f.transport.writes.size()), 2 + 3);
}

void TstReadingLoop::lostPortBackToBack() {
    Fixture f(names({"temp-ch1"}), 0, 0);
    f.loop.setReopen(ReopenBackoff{100, 400, 50});
    f.loop.start();
    f.clock.advance(50);
    const std::size_t before = f.readings.size();
    QVERIFY(before > 0);
    f.transport.unplug();
    f.clock.advance(1000);
    // The loss, then one missing reading for each open that failed (after waits of 100, 200
    // and 400 ms; the next one comes 400 ms later): not a flood of them.
    QCOMPARE(f.readings.size(), before + 1 + 3);
    f.transport.plugIn();
    f.clock.advance(400);
    QVERIFY(f.readings.size() > before + 4);
    QVERIFY(f.readings.back().ok);
    f.loop.stop();
    QCOMPARE(f.finished, 1);
    // Stopped: no open is tried any more.
    const auto opens = f.transport.openAttempts.size();
    f.transport.unplug();
    f.clock.advance(5000);
    QCOMPARE(f.transport.openAttempts.size(), opens);
}

void TstReadingLoop::stopEndsAtOnce() {
    Fixture f(names({"temp-ch1"}), 100, 0);
    f.loop.start();
    f.clock.advance(5); // the first request is under way
    f.loop.stop();
    QCOMPARE(f.finished, 1);
    f.clock.advance(1000);
    QVERIFY(f.readings.empty());
    QCOMPARE(int(f.transport.writes.size()), 1);
}

QTEST_GUILESS_MAIN(TstReadingLoop)
#include "tst_readingloop.moc"
