// The polling loop of one line in virtual time: stations in turn, one request at a time, every
// way a request ends, a vanished port reopened with a growing delay, and a clean stop; what the
// metrics and the status show of each.
#include "master/modbusmaster.h"
#include "serve/servemetrics.h"
#include "serve/serveservice.h"
#include "serve/stationpoller.h"
#include "support/simlinetransport.h"
#include "support/virtualclock.h"

#include "platform/timer.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

constexpr qint64 kEpochMs = 1798712510000; // Unix time at virtual 0

// A line with the poller, the master, the metrics and the service (no MQTT) on it.
struct Bench {
    explicit Bench(PollPlan plan, LineSettings line = {})
        : transport(clock, line), master(transport, clock, clock, MasterSettings{200, 0}),
          poller(
              transport, master, clock, clock, [this] { return kEpochMs + clock.now(); },
              std::move(plan)),
          metrics(transport.name()),
          service(poller, metrics, nullptr, [this] { return kEpochMs + clock.now(); }) {}

    QStringList samples(const QString& start) const {
        QStringList out;
        for (const auto& line : QString::fromUtf8(metrics.exposition()).split('\n'))
            if (line.startsWith(start))
                out << line;
        return out;
    }
    QString sample(const QString& start) const {
        const auto found = samples(start);
        return found.size() == 1 ? found.first().section(' ', -1)
                                 : QString("<%1 samples>").arg(found.size());
    }

    VirtualClock clock;
    SimLineTransport transport;
    ModbusMaster master;
    StationPoller poller;
    ServeMetrics metrics;
    ServeService service;
};

PollPlan plan(QList<int> stations, QList<QString> names, int intervalMs = 1000) {
    PollPlan p;
    p.stations = std::move(stations);
    p.names = std::move(names);
    p.intervalMs = intervalMs;
    return p;
}

QString station(int s) {
    return QString("{line=\"/dev/ttySIM\",station=\"%1\"").arg(s);
}

} // namespace

class tst_StationPoller : public QObject {
    Q_OBJECT
private slots:
    void pollsEveryStationInTurn();
    void requestEnds_data();
    void requestEnds();
    void vanishedPortIsReopenedWithAGrowingDelay();
    void portMissingAtStart();
    void stopLetsTheRequestInFlightEnd();
    void intervalZeroPollsBackToBack();
    void silentStationRestsWithAGrowingPause();
    void restingStationCostsTheOthersLittle_data();
    void restingStationCostsTheOthersLittle();
    void onlyNoAnswerRests_data();
    void onlyNoAnswerRests();
    void openThatNeverCompletes();
    void lineNeverSilentSendsNothingAndRestsNoStation();
};

void tst_StationPoller::pollsEveryStationInTurn() {
    Bench bench(plan({1, 2}, {"temp-ch1", "temp-ch2", "board-temp"}));
    bench.transport.addModule(1).setTempCh1(253);
    auto& second = bench.transport.addModule(2);
    second.setTempCh1(-15);
    second.setTempCh2(-2048);
    QSignalSpy readings(&bench.poller, &StationPoller::reading);
    bench.service.start();
    bench.clock.advance(2500);

    // Per cycle: station 1's board temperature in one request and its channels in another (in
    // address order), then station 2's; cycles start a second apart, from the open (1 ms in).
    QCOMPARE(bench.transport.writes.size(), std::size_t(12));
    const auto head = [&](std::size_t i) {
        const auto& f = bench.transport.writes[i].frame;
        return QString("%1:%2:%3").arg(f[0]).arg(f[2] << 8 | f[3]).arg(f[5]);
    };
    QCOMPARE(head(0), "1:5:1");
    QCOMPARE(head(1), "1:40:2");
    QCOMPARE(head(2), "2:5:1");
    QCOMPARE(head(3), "2:40:2");
    QCOMPARE(bench.transport.writes[4].atMs, std::int64_t(1001));
    QCOMPARE(bench.transport.writes[8].atMs, std::int64_t(2001));
    // Each request goes out only after the last one's reply.
    for (std::size_t i = 1; i < 4; ++i)
        QVERIFY(bench.transport.writes[i].atMs > bench.transport.writes[i - 1].atMs);

    QCOMPARE(readings.size(), 18);
    const auto first = readings.at(1).at(0).value<ServeReading>();
    QCOMPARE(first.station, 1);
    QCOMPARE(first.name, "temp-ch1");
    QCOMPARE(first.raw, std::uint16_t(253));
    QVERIFY(first.timeMs > kEpochMs && first.timeMs < kEpochMs + 100);

    QCOMPARE(bench.sample("mk64d_temperature_celsius" + station(1) + ",channel=\"1\""), "25.3");
    QCOMPARE(bench.sample("mk64d_temperature_celsius" + station(2) + ",channel=\"1\""), "-1.5");
    QCOMPARE(bench.samples("mk64d_temperature_celsius" + station(2) + ",channel=\"2\"").size(), 0);
    QCOMPARE(bench.sample("mk64d_board_temperature_celsius" + station(2)), "30.1");
    QCOMPARE(bench.sample("mk64d_requests_total" + station(2)), "6");
    QCOMPARE(bench.sample("mk64d_port_open"), "1");
    QCOMPARE(bench.service.status().stations.at(1), "ok");
    QCOMPARE(bench.service.status().stations.at(2), "ok");
}

void tst_StationPoller::requestEnds_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("word");

    QTest::newRow("silent module") << "silent"
                                   << "mk64d_timeouts_total"
                                   << "time-out";
    QTest::newRow("bad CRC") << "bad-crc"
                             << "mk64d_bad_frames_total"
                             << "bad-frame";
    QTest::newRow("stray byte") << "stray"
                                << "mk64d_bad_frames_total"
                                << "bad-frame";
    QTest::newRow("exception") << "exception:4"
                               << "mk64d_exceptions_total"
                               << "exception";
    QTest::newRow("reply cut short by garbage") << "garbage:3"
                                                << ""
                                                << "ok";
}

void tst_StationPoller::requestEnds() {
    QFETCH(QString, fault);
    QFETCH(QString, counter);
    QFETCH(QString, word);
    Bench bench(plan({1, 2}, {"temp-ch1"}));
    bench.transport.addModule(1);
    auto& second = bench.transport.addModule(2);
    bench.service.start();
    bench.clock.advance(500);
    QCOMPARE(bench.samples("mk64d_temperature_celsius").size(), 2);

    QVERIFY(!second.faults().apply(fault.toStdString()));
    bench.clock.advance(2000); // two more cycles
    const bool failing = !counter.isEmpty();
    QCOMPARE(bench.service.status().stations.at(2), word);
    QCOMPARE(bench.service.status().stations.at(1), "ok");
    if (failing) {
        QCOMPARE(bench.sample(counter + station(2)), "2");
        QCOMPARE(bench.sample(counter + station(1)), "0");
        QCOMPARE(bench.sample("mk64d_station_up" + station(2)), "0");
        // The failed station's value is gone from the scrape; the other one's stays.
        QCOMPARE(bench.samples("mk64d_temperature_celsius" + station(2)).size(), 0);
    }
    QCOMPARE(bench.sample("mk64d_temperature_celsius" + station(1) + ",channel=\"1\""), "25.3");

    second.faults() = {};
    bench.clock.advance(1000);
    QCOMPARE(bench.service.status().stations.at(2), "ok");
    QCOMPARE(bench.sample("mk64d_station_up" + station(2)), "1");
    QCOMPARE(bench.sample("mk64d_temperature_celsius" + station(2) + ",channel=\"1\""), "25.3");
}

void tst_StationPoller::vanishedPortIsReopenedWithAGrowingDelay() {
    Bench bench(plan({1}, {"temp-ch1"}));
    bench.transport.addModule(1);
    QSignalSpy port(&bench.poller, &StationPoller::portChanged);
    bench.service.start();
    bench.clock.advance(1500);
    const auto before = bench.transport.writes.size();
    QCOMPARE(before, std::size_t(2));

    bench.transport.unplug(); // at 1500, between requests
    QCOMPARE(port.size(), 2);
    QCOMPARE(port.last().at(0).toBool(), false);
    QVERIFY(port.last().at(1).toString().contains("unplugged"));
    QCOMPARE(bench.service.status().portOpen, false);
    QCOMPARE(bench.service.status().stations.at(1), "port-gone");
    QCOMPARE(bench.sample("mk64d_port_open"), "0");
    QCOMPARE(bench.sample("mk64d_port_losses_total"), "1");
    QCOMPARE(bench.samples("mk64d_temperature_celsius").size(), 0);

    bench.clock.advance(20000);
    // Reopen tries 1, 2, 4, 8 s after each failure (known 1 ms after the try); nothing is sent
    // meanwhile.
    const std::vector<std::int64_t> tries{0, 2500, 4501, 8502, 16503};
    QCOMPARE(bench.transport.openAttempts, tries);
    QCOMPARE(bench.transport.writes.size(), before);

    bench.transport.plugIn();
    bench.clock.advance(16000); // the next try is 16 s after the last
    QCOMPARE(bench.transport.openAttempts.back(), std::int64_t(32504));
    QCOMPARE(port.last().at(0).toBool(), true);
    QVERIFY(bench.transport.writes.size() > before);
    QCOMPARE(bench.service.status().portOpen, true);
    QCOMPARE(bench.service.status().stations.at(1), "ok");
    QCOMPARE(bench.sample("mk64d_port_open"), "1");
    QCOMPARE(bench.sample("mk64d_temperature_celsius" + station(1) + ",channel=\"1\""), "25.3");
    // Back to the first delay for the next loss.
    bench.transport.unplug();
    bench.transport.plugIn();
    const auto at = bench.clock.now();
    bench.clock.advance(1000);
    QCOMPARE(bench.transport.openAttempts.back(), at + 1000);
}

void tst_StationPoller::portMissingAtStart() {
    Bench bench(plan({1}, {"temp-ch1"}));
    bench.transport.addModule(1);
    bench.transport.unplug();
    QSignalSpy port(&bench.poller, &StationPoller::portChanged);
    bench.service.start();
    bench.clock.advance(3500);
    QCOMPARE(port.size(), 1); // reported once, not at every try
    QCOMPARE(bench.transport.openAttempts.size(), std::size_t(3));
    QCOMPARE(bench.service.status().stations.at(1), "port-gone");
    bench.transport.plugIn();
    bench.clock.advance(4000);
    QCOMPARE(port.size(), 2);
    QCOMPARE(bench.service.status().stations.at(1), "ok");
}

void tst_StationPoller::stopLetsTheRequestInFlightEnd() {
    Bench bench(plan({1, 2}, {"temp-ch1"}));
    bench.transport.addModule(1).faults().slowMs = 100;
    bench.transport.addModule(2);
    QSignalSpy stopped(&bench.poller, &StationPoller::stopped);
    QSignalSpy ended(&bench.poller, &StationPoller::requestEnded);
    bench.service.start();
    bench.clock.advance(50); // station 1's request is out, its answer due at ~110 ms
    QCOMPARE(bench.transport.writes.size(), std::size_t(1));
    bench.poller.stop();
    QCOMPARE(stopped.size(), 0);
    QVERIFY(bench.transport.isOpen());
    bench.clock.advance(100);
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(1).value<RequestOutcome>(), RequestOutcome::Answered);
    QVERIFY(!bench.transport.isOpen());
    bench.clock.advance(5000);
    QCOMPARE(bench.transport.writes.size(), std::size_t(1));
}

void tst_StationPoller::intervalZeroPollsBackToBack() {
    LineSettings fast;
    fast.baud = 115200;
    Bench bench(plan({1, 2, 3}, {"temp-ch1", "temp-ch2"}, 0), fast);
    for (int s : {1, 2, 3})
        bench.transport.addModule(s).setAnswerMs(0);
    bench.service.start();
    bench.clock.advance(1000);
    // Request 8 and reply 9 characters of 10 bits at 115200: 1.48 ms, which the simulated
    // line rounds up to 2 ms, and the 1.75 ms of silence before the next request, to the µs:
    // a request every 3.75 ms, about 266 a second.
    const auto count = bench.transport.writes.size();
    QVERIFY2(count >= 262 && count <= 267, qPrintable(QString::number(count)));
    for (std::size_t i = 1; i < count; ++i) {
        const auto stepMs = bench.transport.writes[i].atMs - bench.transport.writes[i - 1].atMs;
        QVERIFY2(stepMs == 3 || stepMs == 4, qPrintable(QString::number(stepMs)));
    }
    const double spanMs =
        double(bench.transport.writes.back().atMs - bench.transport.writes[0].atMs);
    QVERIFY2(std::abs(spanMs - 3.75 * double(count - 1)) <= 1, qPrintable(QString::number(spanMs)));
    for (std::size_t i = 1; i < count; ++i)
        QVERIFY(bench.transport.writes[i].frame[0] == (i % 3) + 1);
}

// Times of the requests to one station.
std::vector<std::int64_t> writesTo(const SimLineTransport& transport, int station) {
    std::vector<std::int64_t> at;
    for (const auto& write : transport.writes)
        if (write.frame[0] == station)
            at.push_back(write.atMs);
    return at;
}

void tst_StationPoller::silentStationRestsWithAGrowingPause() {
    LineSettings fast;
    fast.baud = 115200;
    Bench bench(plan({1, 2, 3}, {"temp-ch1", "board-temp"}, 0), fast);
    for (int s : {1, 2, 3})
        bench.transport.addModule(s).setAnswerMs(0);
    auto& silent = bench.transport.module(1);
    QVERIFY(!silent.faults().apply("silent"));
    QSignalSpy rests(&bench.poller, &StationPoller::restChanged);
    bench.service.start();
    bench.clock.advance(2000);

    // Three time-outs in a row (one per cycle: the rest of the station's registers wait), then
    // it rests: one request asks it again after 1 s, and each silence doubles the pause.
    QCOMPARE(rests.size(), 1);
    QCOMPARE(rests.at(0).at(0).toInt(), 2);
    QCOMPARE(rests.at(0).at(1).toBool(), true);
    QCOMPARE(rests.at(0).at(2).toInt(), 1000);
    QCOMPARE(bench.service.status().stations.at(2), "resting");
    QCOMPARE(bench.sample("mk64d_station_resting" + station(2)), "1");
    QCOMPARE(bench.sample("mk64d_station_resting" + station(1)), "0");
    QCOMPARE(bench.sample("mk64d_station_up" + station(2)), "0");

    bench.clock.advance(100000);
    const auto asked = writesTo(bench.transport, 2);
    // An attempt ends 200 ms after the request plus its and the reply's line time (2 ms).
    constexpr std::int64_t kAttemptMs = 202;
    const std::vector<int> pauses{1000, 2000, 4000, 8000, 16000, 30000, 30000};
    QVERIFY2(asked.size() == 3 + pauses.size(), qPrintable(QString::number(asked.size())));
    for (std::size_t i = 0; i < pauses.size(); ++i) {
        // Asked in the first cycle that starts once the pause is over (a cycle of the other
        // two stations' four requests is 16 ms).
        const auto waited = asked[3 + i] - asked[2 + i] - kAttemptMs;
        QVERIFY2(waited >= pauses[i] && waited <= pauses[i] + 30,
                 qPrintable(QString("pause %1: %2 ms").arg(i).arg(waited)));
    }
    // The gauges stay as they were; every request is counted, and so is every time-out.
    QCOMPARE(bench.sample("mk64d_requests_total" + station(2)), QString::number(asked.size()));
    QCOMPARE(bench.sample("mk64d_timeouts_total" + station(2)), QString::number(asked.size()));
    QCOMPARE(bench.sample("mk64d_station_up" + station(2)), "0");
    QCOMPARE(rests.size(), 1);

    // It answers again: back at the next time it is asked, then polled every cycle.
    silent.faults() = {};
    const auto lastAsked = asked.back();
    bench.clock.advanceTo(lastAsked + kAttemptMs + 30000 + 100);
    QCOMPARE(rests.size(), 2);
    QCOMPARE(rests.at(1).at(1).toBool(), false);
    QCOMPARE(bench.service.status().stations.at(2), "ok");
    QCOMPARE(bench.sample("mk64d_station_resting" + station(2)), "0");
    QCOMPARE(bench.sample("mk64d_station_up" + station(2)), "1");
    QCOMPARE(bench.sample("mk64d_board_temperature_celsius" + station(2)), "30.1");
    const auto back = writesTo(bench.transport, 2);
    QVERIFY(back.size() > asked.size() + 2);
    QVERIFY(back[asked.size() + 2] - back[asked.size() + 1] < 30);
}

// Ways no module answers: silence on the line, and a gateway's exceptions 10 and 11 (the second
// after its own time-out, within the master's).
void tst_StationPoller::restingStationCostsTheOthersLittle_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("answerMs");
    QTest::newRow("silent") << "silent" << 0;
    QTest::newRow("gateway path unavailable") << "exception:10" << 1;
    QTest::newRow("gateway's own time-out") << "exception:11" << 150;
}

void tst_StationPoller::restingStationCostsTheOthersLittle() {
    // The same line twice, all live and with station 2 dead: the live stations' requests in the
    // same stretch of virtual time, once the dead one rests.
    QFETCH(QString, fault);
    QFETCH(int, answerMs);
    LineSettings fast;
    fast.baud = 115200;
    std::vector<std::size_t> liveRequests;
    for (const bool dead : {false, true}) {
        Bench bench(plan({1, 2, 3}, {"temp-ch1", "temp-ch2"}, 0), fast);
        for (int s : {1, 2, 3})
            bench.transport.addModule(s).setAnswerMs(1);
        QSignalSpy rests(&bench.poller, &StationPoller::restChanged);
        if (dead) {
            auto& module = bench.transport.module(1);
            QVERIFY(!module.faults().apply(fault.toStdString()));
            if (answerMs > 0)
                module.faults().slowMs = answerMs;
        }
        bench.service.start();
        bench.clock.advance(60000);
        liveRequests.push_back(writesTo(bench.transport, 1).size() +
                               writesTo(bench.transport, 3).size());
        QCOMPARE(rests.size(), dead ? 1 : 0);
        QCOMPARE(bench.poller.isResting(2), dead);
        if (dead)
            QCOMPARE(bench.service.status().stations.at(2), "resting");
    }
    const double ratio = double(liveRequests[1]) / double(liveRequests[0]);
    // Alone the live two would get 3/2 of their share; the dead one's pauses take back little.
    QVERIFY2(ratio >= 1.4 && ratio <= 1.5, qPrintable(QString::number(ratio)));
}

// Every other failure is an answer of the module (or of no one the poller asked): the station is
// asked every cycle.
void tst_StationPoller::onlyNoAnswerRests_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("server device failure") << "exception:4";
    QTest::newRow("server device busy") << "exception:6";
    QTest::newRow("bad CRC") << "bad-crc";
    QTest::newRow("stray byte") << "stray";
}

void tst_StationPoller::onlyNoAnswerRests() {
    QFETCH(QString, fault);
    Bench bench(plan({1, 2}, {"temp-ch1"}, 100));
    bench.transport.addModule(1);
    QVERIFY(!bench.transport.addModule(2).faults().apply(fault.toStdString()));
    QSignalSpy rests(&bench.poller, &StationPoller::restChanged);
    bench.service.start();
    bench.clock.advance(10000);
    QCOMPARE(rests.size(), 0);
    QVERIFY(!bench.poller.isResting(2));
    // Asked in every cycle, as often as the live one.
    QVERIFY(writesTo(bench.transport, 2).size() >= 40);
    QCOMPARE(writesTo(bench.transport, 2).size(), writesTo(bench.transport, 1).size());
}

void tst_StationPoller::openThatNeverCompletes() {
    Bench bench(plan({1}, {"temp-ch1"}));
    bench.transport.addModule(1);
    bench.transport.hangOpens(true);
    QSignalSpy port(&bench.poller, &StationPoller::portChanged);
    int ticks = 0;
    const auto other = bench.clock.createTimer(); // another timer of the same loop
    other->setInterval(100);
    QObject::connect(other.get(), &Timer::tick, [&ticks] { ++ticks; });
    other->start();
    bench.service.start();

    // Given up after 3 s, reported once, tried again 1 s later; the other timer never waits.
    bench.clock.advance(2999);
    QCOMPARE(port.size(), 0);
    bench.clock.advance(1);
    QCOMPARE(port.size(), 1);
    QVERIFY(port.last().at(1).toString().contains("not open after 3000 ms"));
    QCOMPARE(bench.sample("mk64d_port_open"), "0");
    QCOMPARE(bench.service.status().stations.at(1), "port-gone");
    bench.clock.advance(1000);
    QCOMPARE(bench.transport.openAttempts, (std::vector<std::int64_t>{0, 4000}));
    QCOMPARE(ticks, 40);

    // The device server answers at last: polling starts with the next try.
    bench.transport.hangOpens(false);
    bench.clock.advance(3000 + 2000 + 100);
    QCOMPARE(bench.transport.openAttempts.back(), std::int64_t(9000));
    QCOMPARE(port.last().at(0).toBool(), true);
    QCOMPARE(bench.service.status().stations.at(1), "ok");

    // A stop during an open that hangs ends at once and closes the road.
    bench.transport.unplug();
    bench.transport.plugIn();
    bench.transport.hangOpens(true);
    bench.clock.advance(1000 + 500);
    QSignalSpy stopped(&bench.poller, &StationPoller::stopped);
    bench.poller.stop();
    QCOMPARE(stopped.size(), 1);
    const auto attempts = bench.transport.openAttempts.size();
    bench.clock.advance(60000);
    QCOMPARE(bench.transport.openAttempts.size(), attempts);
    QVERIFY(!bench.transport.isOpen());
}

// Noise on the line (a byte every 2 ms, under the 4 ms gap at 9600 bit/s): no request goes out,
// each ends as not sent, and the station, never asked, neither times out nor rests.
void tst_StationPoller::lineNeverSilentSendsNothingAndRestsNoStation() {
    Bench bench(plan({1}, {"temp-ch1"}));
    bench.transport.addModule(1);
    QList<RequestOutcome> outcomes;
    connect(&bench.poller, &StationPoller::requestEnded, this,
            [&](int, RequestOutcome outcome) { outcomes << outcome; });
    QSignalSpy rests(&bench.poller, &StationPoller::restChanged);
    bench.service.start();
    bench.clock.advance(500);
    QCOMPARE(outcomes, QList<RequestOutcome>{RequestOutcome::Answered});
    const auto sent = bench.transport.writes.size();
    for (int i = 0; i < 3000; ++i) {
        bench.transport.lateBytes({0xFF}, 1);
        bench.clock.advance(2);
    }
    QCOMPARE(bench.transport.writes.size(), sent);
    QVERIFY2(outcomes.size() >= 5, qPrintable(QString::number(outcomes.size())));
    for (qsizetype i = 1; i < outcomes.size(); ++i)
        QCOMPARE(outcomes[i], RequestOutcome::NotSent);
    QCOMPARE(rests.size(), 0);
    QVERIFY(!bench.poller.isResting(1));
    QCOMPARE(bench.service.status().stations.at(1), "not-sent");
    QCOMPARE(bench.sample("mk64d_timeouts_total" + station(1)), "0");
}

QTEST_GUILESS_MAIN(tst_StationPoller)
#include "tst_stationpoller.moc"
