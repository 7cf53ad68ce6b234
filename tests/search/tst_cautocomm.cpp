// The device search against simulated ports in virtual time: the timing of every step, the
// rate reported for a module at each rate and answer time, the unsupported rate, deliveries
// at odd moments, tick order and release from inside its own events.
#include "modbus/framecodec.h"
#include "search/cautocomm.h"
#include "serial/ccomm.h"
#include "sim/simseriallibrary.h"
#include "support/simspeed.h"
#include "support/testplatform.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const ByteFrame Probe = {0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};

// The window's side as the search needs it: a reply timer whose own handler is bound first
// and stops the timer on every tick, a channel on simulated ports, and a record of the
// search's events as "ms event" lines:
//   S port/rate        StartDetect
//   E port/rate ok|-   EndDetect
//   R port/rate HEX    RecvData, with the search's ComPort and Baudrate read inside it
//   A                  AllOK
struct Rig {
    explicit Rig(bool windowBindsFirst = true) {
        timer1->setInterval(300);
        if (windowBindsFirst)
            bindWindow();
        comm.InitObject(pollTimer.get());
        search = std::make_unique<cAutoComm>(tp.events);
        QObject::connect(search.get(), &cAutoComm::StartDetect, [this](int port, int rate) {
            add(QStringLiteral("S %1/%2").arg(port).arg(rate));
        });
        QObject::connect(search.get(), &cAutoComm::EndDetect, [this](int port, int rate, bool ok) {
            add(QStringLiteral("E %1/%2 %3").arg(port).arg(rate).arg(ok ? "ok" : "-"));
        });
        QObject::connect(search.get(), &cAutoComm::RecvData,
                         [this](const std::vector<std::uint8_t>& data, bool& isContinue) {
                             received.push_back(data);
                             add(QStringLiteral("R %1/%2 %3")
                                     .arg(search->ComPort())
                                     .arg(search->Baudrate())
                                     .arg(QString::fromStdString(GetHEXString(data))));
                             isContinue = continueAfterFind;
                         });
        QObject::connect(search.get(), &cAutoComm::AllOK, [this] {
            add(QStringLiteral("A"));
            ended = true;
            if (releaseOnAllOK)
                search.reset(); // from inside the search's own tick
        });
        search->InitComm(&comm, timer1.get(), Probe);
        if (!windowBindsFirst)
            bindWindow();
    }

    void bindWindow() {
        QObject::connect(timer1.get(), &Timer::tick, [this] {
            timer1->stop();
            ++windowTicks;
        });
    }
    void add(const QString& what) {
        events << QStringLiteral("%1 %2").arg(tp.clock.now()).arg(what);
    }

    // Runs until the search ends or `limitMs` of virtual time; the poll timer never stops.
    void runUntilEnd(std::int64_t limitMs = 200000) {
        while (!ended && tp.clock.now() <= limitMs && tp.clock.advanceToNextTick()) {
        }
    }

    SimModule& moduleAt(int port, long rate, int answerMs) {
        SimModule& m = sim.attachModule(port);
        SimModule::Line line;
        line.speedIndex = speedIndexOf(rate);
        m.setLine(line);
        m.setAnswerMs(answerMs);
        return m;
    }

    TestPlatform tp;
    SimSerialLibrary sim{tp.clock};
    std::unique_ptr<Timer> pollTimer = tp.clock.createTimer();
    std::unique_ptr<Timer> timer1 = tp.clock.createTimer();
    cComm comm{sim, tp.clock, tp.clock};
    std::unique_ptr<cAutoComm> search;
    QStringList events;
    std::vector<ByteFrame> received;
    int windowTicks = 0;
    bool ended = false;
    bool continueAfterFind = false;
    bool releaseOnAllOK = false;
};

// The expected lines of a port that opens and where nothing answers, from its first step at
// `t`: eight probed rates with their reply waits, 56000 refused by the channel's speed table,
// then 57600 and 115200 probed with the 100 ms floor; 10 ms between steps.
QStringList silentPortLines(int port, std::int64_t& t) {
    const QList<QPair<int, int>> steps = {{300, 1200}, {600, 600},   {1200, 300},  {2400, 150},
                                          {4800, 100}, {9600, 100},  {19200, 100}, {38400, 100},
                                          {56000, 0},  {57600, 100}, {115200, 100}};
    QStringList lines;
    for (const auto& [rate, wait] : steps) {
        lines << QStringLiteral("%1 S %2/%3").arg(t).arg(port).arg(rate);
        t += wait;
        lines << QStringLiteral("%1 E %2/%3 -").arg(t).arg(port).arg(rate);
        t += 10;
    }
    return lines;
}

} // namespace

class tst_cAutoComm : public QObject {
    Q_OBJECT
private slots:
    void replyWait_data();
    void replyWait();
    void rateList();
    void initCommClosesAndStopsAtStartInterval();
    void timeline_data();
    void timeline();
    void probesOnlyTheRatesTheChannelCanSet();
    void wholeSearchWithoutModule_data();
    void wholeSearchWithoutModule();
    void findsModuleAtItsRate_data();
    void findsModuleAtItsRate();
    void replyGraceIsBounded();
    void anyDeliveryEndsTheSearch_data();
    void anyDeliveryEndsTheSearch();
    void continueGoesOnWithTheNextRate();
    void stepStateOverridesDeliveryDuringItsPumps();
    void windowTickHandlerRunsFirst_data();
    void windowTickHandlerRunsFirst();
    void releasedInsideItsOwnEvents_data();
    void releasedInsideItsOwnEvents();
    void releaseEndsBindings();
    void vanishedPortGoesOnToTheNextPort_data();
    void vanishedPortGoesOnToTheNextPort();
};

void tst_cAutoComm::replyWait_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("300") << 8 << 300 << 1200;
    QTest::newRow("600") << 8 << 600 << 600;
    QTest::newRow("1200") << 8 << 1200 << 300;
    QTest::newRow("2400") << 8 << 2400 << 150;
    QTest::newRow("4800: 75 raised") << 8 << 4800 << 100;
    QTest::newRow("9600: 38 raised") << 8 << 9600 << 100;
    QTest::newRow("19200: 19 raised") << 8 << 19200 << 100;
    QTest::newRow("38400: 9 raised") << 8 << 38400 << 100;
    QTest::newRow("115200") << 8 << 115200 << 100;
    QTest::newRow("112.5 to even 112") << 1 << 400 << 112;
    QTest::newRow("137.5 to even 138") << 11 << 3600 << 138;
    QTest::newRow("100.4 down to 100") << 2 << 896 << 100;
    QTest::newRow("empty probe") << 0 << 300 << 100;
}

void tst_cAutoComm::replyWait() {
    QFETCH(int, bytes);
    QFETCH(int, rate);
    QFETCH(int, waitMs);
    QCOMPARE(cAutoComm::replyWaitMs(std::size_t(bytes), rate), waitMs);
}

void tst_cAutoComm::rateList() {
    TestPlatform tp;
    cAutoComm search(tp.events);
    const std::vector<std::int32_t> expected = {300,   600,   1200,  2400,  4800,  9600,
                                                19200, 38400, 56000, 57600, 115200};
    QCOMPARE(search.BaudList(), expected);
    QCOMPARE(search.ComPort(), 0);
    QCOMPARE(search.Baudrate(), 0); // no step has set a rate
}

void tst_cAutoComm::initCommClosesAndStopsAtStartInterval() {
    Rig rig;
    rig.sim.attachEmpty(1);
    // A fresh search on a channel left open and a timer left running at another interval.
    rig.comm.OpenComm(1, 9600, 0, 0);
    rig.timer1->setInterval(50);
    rig.timer1->start();
    QVERIFY(rig.comm.PortOpen());

    cAutoComm search(rig.tp.events);
    search.InitComm(&rig.comm, rig.timer1.get(), Probe);
    QVERIFY(!rig.comm.PortOpen());
    QVERIFY(!rig.timer1->isActive());
    QCOMPARE(rig.timer1->interval(), 300);
    QCOMPARE(search.DetectState(), std::int32_t(cAutoComm::Idle));

    // Idle: nothing happens until started; then the first step comes one interval later.
    rig.tp.clock.advance(1000);
    QCOMPARE(search.DetectState(), std::int32_t(cAutoComm::Idle));
    QSignalSpy starts(&search, &cAutoComm::StartDetect);
    search.StartAutoDetect();
    QCOMPARE(search.DetectState(), std::int32_t(cAutoComm::Step));
    rig.tp.clock.advance(299);
    QCOMPARE(starts.count(), 0);
    rig.tp.clock.advance(1);
    QCOMPARE(starts.count(), 1);
    QCOMPARE(starts.at(0).at(0).toInt(), 1);
    QCOMPARE(starts.at(0).at(1).toInt(), 300);
    QCOMPARE(search.DetectState(), std::int32_t(cAutoComm::AwaitReply));
}

void tst_cAutoComm::timeline_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<std::int64_t>("untilMs");
    QTest::addColumn<QStringList>("expected");

    std::int64_t t = 300;
    QStringList silent = silentPortLines(1, t);
    silent << QStringLiteral("%1 S 2/300").arg(t) << QStringLiteral("%1 E 2/300 -").arg(t);
    QTest::newRow("open port without module, then an absent port")
        << "empty1" << std::int64_t(t) << silent;

    t = 310;
    QStringList afterAbsent = {"300 S 1/300", "300 E 1/300 -"};
    afterAbsent << silentPortLines(2, t).mid(0, 4);
    QTest::newRow("absent port left after its first step")
        << "empty2" << std::int64_t(2120) << afterAbsent;

    QTest::newRow("line setup refused: left after its first step")
        << "refusedSetup1" << std::int64_t(320)
        << QStringList{"300 S 1/300",   "300 E 1/300 -", "310 S 2/300",
                       "310 E 2/300 -", "320 S 3/300",   "320 E 3/300 -"};
}

void tst_cAutoComm::timeline() {
    QFETCH(QString, setup);
    QFETCH(std::int64_t, untilMs);
    QFETCH(QStringList, expected);
    Rig rig;
    if (setup == "empty1")
        rig.sim.attachEmpty(1);
    if (setup == "empty2")
        rig.sim.attachEmpty(2);
    if (setup == "refusedSetup1") {
        rig.sim.attachEmpty(1);
        rig.sim.setRefused(1, SimSerialLibrary::Routine::Ioctl);
    }
    rig.search->StartAutoDetect();
    rig.tp.clock.advanceTo(untilMs);
    QCOMPARE(rig.events, expected);
}

void tst_cAutoComm::probesOnlyTheRatesTheChannelCanSet() {
    Rig rig;
    rig.sim.attachEmpty(1);
    rig.search->StartAutoDetect();
    rig.tp.clock.advanceTo(3260);
    QList<long> rates;
    for (const SimSerialLibrary::LineFrame& f : rig.sim.masterFrames(1)) {
        QCOMPARE(f.bytes, Probe);
        QCOMPARE(f.mode, SerialLibrary::P_NONE | SerialLibrary::BIT_8 | SerialLibrary::STOP_1);
        rates << f.baud;
    }
    QCOMPARE(rates, (QList<long>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}));
    QVERIFY(!rig.comm.PortOpen());
}

void tst_cAutoComm::wholeSearchWithoutModule_data() {
    QTest::addColumn<bool>("portsOpen");
    QTest::addColumn<std::int64_t>("endMs");
    QTest::addColumn<int>("steps");
    // Open port: waits 1200+600+300+150+100*4 at 300..38400, none at 56000, 100+100 at 57600
    // and 115200 = 2850 ms, and 11 gaps of 10 ms (the last leads to the next port): 2960 ms.
    // First step at 300: 300 + 16 * 2960 = 47660.
    QTest::newRow("16 open ports") << true << std::int64_t(47660) << 16 * 11;
    // A port that does not open: one step, then 10 ms: 300 + 16 * 10 = 460.
    QTest::newRow("16 ports that do not open") << false << std::int64_t(460) << 16;
}

void tst_cAutoComm::wholeSearchWithoutModule() {
    QFETCH(bool, portsOpen);
    QFETCH(std::int64_t, endMs);
    QFETCH(int, steps);
    Rig rig;
    if (portsOpen)
        for (int port = 1; port <= 16; ++port)
            rig.sim.attachEmpty(port);
    rig.search->StartAutoDetect();
    rig.runUntilEnd();
    QVERIFY(rig.ended);
    QCOMPARE(rig.events.last(), QStringLiteral("%1 A").arg(endMs));
    QCOMPARE(rig.events.filter(QRegularExpression(" S ")).size(), steps);
    QCOMPARE(rig.events.filter(QRegularExpression(" E .* -$")).size(), steps);
    QVERIFY(rig.events.filter(QRegularExpression(" (R|E .* ok)")).isEmpty());
    QVERIFY(rig.events.at(rig.events.size() - 2).contains(" E 16/"));
    // Left behind: channel closed, reply timer stopped at the 10 ms of the last step.
    QVERIFY(!rig.comm.PortOpen());
    QVERIFY(!rig.timer1->isActive());
    QCOMPARE(rig.timer1->interval(), 10);
    QCOMPARE(rig.search->ComPort(), 17);
    // Nothing more happens.
    rig.tp.clock.advance(5000);
    QCOMPARE(rig.events.last(), QStringLiteral("%1 A").arg(endMs));
}

void tst_cAutoComm::findsModuleAtItsRate_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("answerMs");
    for (int rate : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        for (int answerMs : {0, 5, 50})
            QTest::addRow("%d bit/s, answer %d ms", rate, answerMs) << rate << answerMs;
}

void tst_cAutoComm::findsModuleAtItsRate() {
    QFETCH(int, rate);
    QFETCH(int, answerMs);
    Rig rig;
    rig.sim.attachEmpty(1);
    rig.moduleAt(2, rate, answerMs);
    rig.search->StartAutoDetect();
    rig.runUntilEnd();
    QVERIFY(rig.ended);

    // The module's one reply, delivered whole and reported at the rate that answered.
    std::vector<ByteFrame> replies;
    for (const SimSerialLibrary::LineFrame& f : rig.sim.line())
        if (!f.fromMaster)
            replies.push_back(f.bytes);
    QCOMPARE(replies.size(), std::size_t(1));
    QCOMPARE(replies[0].size(), std::size_t(15));
    QCOMPARE(rig.received, replies);
    const QString hex = QString::fromStdString(GetHEXString(replies[0]));
    const QStringList tail = rig.events.mid(rig.events.size() - 4);
    QVERIFY2(tail.at(0).endsWith(QStringLiteral(" S 2/%1").arg(rate)), qPrintable(tail.join('|')));
    QVERIFY2(tail.at(1).endsWith(QStringLiteral(" R 2/%1 %2").arg(rate).arg(hex)),
             qPrintable(tail.join('|')));
    QVERIFY(tail.at(2).endsWith(QStringLiteral(" E 2/%1 ok").arg(rate)));
    QVERIFY(tail.at(3).endsWith(" A"));
    // Every earlier step on COM2 timed out.
    QVERIFY(rig.events.filter(QRegularExpression(" E .* ok$")).size() == 1);
    // Left behind: channel closed, reply timer stopped at the 300 ms of the delivery.
    QVERIFY(!rig.comm.PortOpen());
    QVERIFY(!rig.timer1->isActive());
    QCOMPARE(rig.timer1->interval(), 300);
}

void tst_cAutoComm::replyGraceIsBounded() {
    // A module at 9600 that answers with a flood of noise: bytes keep coming for seconds,
    // so the channel never delivers. The step outlasts its 100 ms wait by exactly 1000 ms.
    Rig rig;
    rig.moduleAt(1, 9600, 0).faults().flood = 20000;
    rig.search->StartAutoDetect();
    rig.runUntilEnd();
    // 9600 starts after 1200+600+300+150+100 of waits and five 10 ms gaps: at 2700.
    QVERIFY(rig.events.contains("2700 S 1/9600"));
    QVERIFY2(rig.events.contains("3800 E 1/9600 -"), qPrintable(rig.events.join('|')));
    QVERIFY(rig.events.contains("3810 S 1/19200"));
}

void tst_cAutoComm::anyDeliveryEndsTheSearch_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("bytes");
    QTest::newRow("one stray byte") << "stray" << 1;
    QTest::newRow("reply with a bad CRC") << "bad-crc" << 15;
    QTest::newRow("exception reply") << "exception:2" << 5;
}

void tst_cAutoComm::anyDeliveryEndsTheSearch() {
    QFETCH(QString, fault);
    QFETCH(int, bytes);
    Rig rig;
    SimModule& module = rig.moduleAt(1, 600, 5);
    QVERIFY(!module.faults().apply(fault.toStdString()));
    rig.search->StartAutoDetect();
    rig.runUntilEnd();
    QVERIFY(rig.ended);
    // Reported as the module sent it: no test of length or CRC.
    std::vector<ByteFrame> sent;
    for (const SimSerialLibrary::LineFrame& f : rig.sim.line())
        if (!f.fromMaster)
            sent.push_back(f.bytes);
    QCOMPARE(sent.size(), std::size_t(1));
    QCOMPARE(sent[0].size(), std::size_t(bytes));
    QCOMPARE(rig.received, sent);
    const QStringList tail = rig.events.mid(rig.events.size() - 3);
    QVERIFY2(tail.at(0).contains(" R 1/600 "), qPrintable(tail.join('|')));
    QVERIFY(tail.at(1).endsWith(" E 1/600 ok"));
    QVERIFY(tail.at(2).endsWith(" A"));
}

void tst_cAutoComm::continueGoesOnWithTheNextRate() {
    Rig rig;
    rig.moduleAt(1, 300, 0);
    rig.continueAfterFind = true;
    rig.search->StartAutoDetect();
    rig.runUntilEnd();
    QVERIFY(rig.ended);
    const int found = int(rig.events.indexOf(QRegularExpression(R"(\d+ R 1/300 .*)")));
    QVERIFY(found > 0);
    const std::int64_t at = rig.events.at(found).section(' ', 0, 0).toLongLong();
    QCOMPARE(rig.events.at(found + 1), QStringLiteral("%1 E 1/300 ok").arg(at));
    QCOMPARE(rig.events.at(found + 2), QStringLiteral("%1 S 1/600").arg(at + 10));
    // The search then runs to its end: one find, and the last port passed.
    QCOMPARE(rig.received.size(), std::size_t(1));
    QCOMPARE(rig.search->ComPort(), 17);
}

void tst_cAutoComm::stepStateOverridesDeliveryDuringItsPumps() {
    Rig rig;
    rig.sim.attachEmpty(1);
    // A delivery runs inside the step's second pump (after the probe went out).
    rig.tp.events.onProcess = [&rig] {
        if (rig.tp.events.calls == 2)
            emit rig.comm.OnComm();
    };
    rig.search->StartAutoDetect();
    rig.tp.clock.advanceTo(300);
    QCOMPARE(rig.tp.events.calls, 2);
    QCOMPARE(rig.search->DetectState(), std::int32_t(cAutoComm::AwaitReply));
    QCOMPARE(rig.timer1->interval(), 1200);
    rig.tp.clock.advanceTo(1510);
    QCOMPARE(rig.events, (QStringList{"300 S 1/300", "1500 E 1/300 -", "1510 S 1/600"}));
    QVERIFY(rig.received.empty());
}

void tst_cAutoComm::windowTickHandlerRunsFirst_data() {
    QTest::addColumn<bool>("windowFirst");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("window bound first: the search goes on")
        << true << QStringList{"300 S 1/300", "1500 E 1/300 -", "1510 S 1/600"};
    // Bound the other way round the window's stop would cancel every re-arm.
    QTest::newRow("window bound last: the search stalls") << false << QStringList{"300 S 1/300"};
}

void tst_cAutoComm::windowTickHandlerRunsFirst() {
    QFETCH(bool, windowFirst);
    QFETCH(QStringList, expected);
    Rig rig(windowFirst);
    rig.sim.attachEmpty(1);
    rig.search->StartAutoDetect();
    rig.tp.clock.advanceTo(1600);
    QCOMPARE(rig.events, expected);
    QVERIFY(rig.windowTicks >= 1);
}

void tst_cAutoComm::releasedInsideItsOwnEvents_data() {
    QTest::addColumn<bool>("module");
    QTest::newRow("after the last port") << false;
    QTest::newRow("after a delivery") << true;
}

void tst_cAutoComm::releasedInsideItsOwnEvents() {
    QFETCH(bool, module);
    Rig rig;
    if (module)
        rig.moduleAt(3, 2400, 5);
    rig.releaseOnAllOK = true; // deleted at once, inside AllOK
    rig.search->StartAutoDetect();
    rig.runUntilEnd();
    QVERIFY(rig.ended);
    QVERIFY(!rig.search);
    QCOMPARE(rig.events.filter(" R ").size(), module ? 1 : 0);
    // The timer and the channel no longer reach it.
    rig.timer1->start();
    emit rig.comm.OnComm();
    rig.tp.clock.advance(1000);
    QVERIFY(rig.events.last().endsWith(" A"));
}

void tst_cAutoComm::releaseEndsBindings() {
    Rig rig;
    rig.sim.attachEmpty(1);
    rig.search->StartAutoDetect();
    // Released inside the step's first pump, as when the window unloads meanwhile.
    rig.tp.events.onProcess = [&rig] { rig.search.reset(); };
    rig.tp.clock.advanceTo(300);
    QVERIFY(!rig.search);
    QCOMPARE(rig.events, QStringList{"300 S 1/300"});
    QCOMPARE(rig.tp.events.calls, 1);
    QVERIFY(rig.sim.masterFrames(1).empty()); // nothing opened or sent after the release
    rig.timer1->start();
    emit rig.comm.OnComm();
    rig.tp.clock.advance(2000);
    QCOMPARE(rig.events, QStringList{"300 S 1/300"});
}

void tst_cAutoComm::vanishedPortGoesOnToTheNextPort_data() {
    QTest::addColumn<bool>("writeFails");
    QTest::addColumn<QStringList>("head"); // the first events

    // The probe at 300 bit/s is on the line until 566.7 ms; the poll at 600 finds the port
    // gone, the wait ends at once and the next step is the next port.
    QTest::newRow("gone after the probe")
        << false << QStringList{"300 S 1/300", "610 E 1/300 -", "620 S 2/300"};
    // The library does not take the probe: the channel closes the port at once.
    QTest::newRow("the probe's write fails")
        << true << QStringList{"300 S 1/300", "300 E 1/300 -", "310 S 2/300"};
}

void tst_cAutoComm::vanishedPortGoesOnToTheNextPort() {
    QFETCH(bool, writeFails);
    QFETCH(QStringList, head);
    Rig rig;
    SimModule& vanishing = rig.moduleAt(1, 300, 0);
    vanishing.faults().silent = true;
    vanishing.faults().vanishAfter = 1;
    if (writeFails)
        rig.sim.setRefused(1, SimSerialLibrary::Routine::Write);
    rig.moduleAt(2, 300, 0);
    QList<int> gone;
    QObject::connect(&rig.comm, &cComm::OnPortGone, [&](std::int32_t port) { gone << port; });
    rig.search->StartAutoDetect();
    rig.runUntilEnd();
    QVERIFY(rig.ended);
    QCOMPARE(rig.events.mid(0, 3), head);
    QCOMPARE(gone, QList<int>{1});
    QCOMPARE(rig.sim.masterFrames(1).size(), std::size_t(writeFails ? 0 : 1));
    QVERIFY(rig.events.filter(QRegularExpression(" E 2/300 ok$")).size() == 1);
    QCOMPARE(rig.search->ComPort(), 2);
}

QTEST_GUILESS_MAIN(tst_cAutoComm)
#include "tst_cautocomm.moc"
