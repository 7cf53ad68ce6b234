// The silence before each request, as the line sees it: mk64d watch reads back to back from
// mk64d-sim on a line that keeps time, and the simulator tells, for every request after a
// reply, how long the line was silent from the end of the reply's last character to the start
// of the request's first. The master waits 3.5 characters from the last byte's arrival, to the
// µs: the silence is never much longer. A loaded machine may wake a process late now and then,
// so the upper bound holds for at least 95 % of the requests, not each one.
#include "support/programrun.h"
#include "support/serverprocess.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// The simulator's own measurement: it dates bytes by its estimate of the terminal's delay.
constexpr double kMeasureUs = 50;
constexpr double kLateUs = 300; // beyond 3.5 characters
} // namespace

class TstLineGapTimed : public QObject {
    Q_OBJECT
private slots:
    void silenceBeforeEachRequest_data();
    void silenceBeforeEachRequest();
};

void TstLineGapTimed::silenceBeforeEachRequest_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("gapUs"); // 3.5 characters of 10 bits; 1750 µs above 19200
    QTest::addColumn<int>("readings");
    QTest::newRow("9600") << 9600 << 3645.8 << 80;
    QTest::newRow("19200") << 19200 << 1822.9 << 150;
    QTest::newRow("115200") << 115200 << 1750.0 << 300;
}

void TstLineGapTimed::silenceBeforeEachRequest() {
    QFETCH(int, rate);
    QFETCH(double, gapUs);
    QFETCH(int, readings);
    const QString at = QString::number(rate);
    ServerProcess sim(MK64D_SIM_PATH,
                      {"--line-timing", "--line-trace", "--delay", "0", "--baud", at});
    QVERIFY(sim.waitReady());
    const auto watch = runProgram(MK64D_PATH,
                                  {"--port", sim.printed(), "--baud", at, "watch", "temp-ch1",
                                   "temp-ch2", "--interval", "0", "--count",
                                   QString::number(readings), "--output", "/dev/null"},
                                  60000);
    QCOMPARE(watch.exitCode, 0);
    std::vector<double> gaps;
    const QRegularExpression line("^silence: (-?\\d+) us$", QRegularExpression::MultilineOption);
    const auto told = [&] {
        gaps.clear();
        for (auto it = line.globalMatch(sim.errors()); it.hasNext();)
            gaps.push_back(it.next().captured(1).toDouble());
        return int(gaps.size());
    };
    // Every request but the first follows a reply.
    QTRY_COMPARE_WITH_TIMEOUT(told(), readings - 1, 10000);
    std::sort(gaps.begin(), gaps.end());
    const auto within =
        std::count_if(gaps.begin(), gaps.end(), [&](double g) { return g <= gapUs + kLateUs; });
    const double median = gaps[gaps.size() / 2];
    std::printf("%s bit/s: %d of %d silences within %.0f + %.0f us; shortest %.0f, median %.0f, "
                "longest %.0f us\n",
                qPrintable(at), int(within), int(gaps.size()), gapUs, kLateUs, gaps.front(), median,
                gaps.back());
    std::fflush(stdout);
    QVERIFY2(median >= gapUs - kMeasureUs, qPrintable(QString("median %1 µs").arg(median)));
    QVERIFY2(gaps[gaps.size() / 20] >= gapUs - kMeasureUs,
             qPrintable(QString("%1 µs").arg(gaps[gaps.size() / 20])));
    QVERIFY2(within * 100 >= 95 * qsizetype(gaps.size()),
             qPrintable(QString("%1 of %2 within").arg(within).arg(gaps.size())));
}

QTEST_GUILESS_MAIN(TstLineGapTimed)
#include "tst_linegap_timed.moc"
