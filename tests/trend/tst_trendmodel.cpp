// The trend's model fed readings in virtual time: points with gaps for failed readings, the
// figures per register, the window that drops old points, and the thinning that bounds memory.
#include "device/registermap.h"
#include "trend/trendmodel.h"

#include <QTest>

#include <cmath>

namespace {

const QString Ch1 = QStringLiteral("temp-ch1");
const QString Ch2 = QStringLiteral("temp-ch2");

// Readings of one register written as tokens, one every `stepMs` from `startMs`: a number is a
// register value in tenths, "T" a time-out, "B" a bad frame, "X" an exception, "G" a vanished
// port.
std::vector<TrendReading> readings(const QString& script, const QString& name, qint64 startMs = 0,
                                   qint64 stepMs = 100) {
    std::vector<TrendReading> out;
    qint64 t = startMs;
    // Empty parts are skipped, so a doubled space costs no time step and an empty script gives no
    // readings.
    for (const QString& token : script.split(' ', Qt::SkipEmptyParts)) {
        // Whatever is not one of the four letters goes through toInt(), which gives 0 for text
        // that is no number, so a mistyped letter becomes a reading of 0. -2048 takes that last
        // branch too; TrendReading::value() turns it into a failure.
        if (token == "T")
            out.push_back(TrendReading::failed(t, name, TrendOutcome::TimeOut));
        else if (token == "B")
            out.push_back(TrendReading::failed(t, name, TrendOutcome::BadFrame));
        else if (token == "X")
            out.push_back(TrendReading::failed(t, name, TrendOutcome::Exception));
        else if (token == "G")
            out.push_back(TrendReading::failed(t, name, TrendOutcome::PortGone));
        else
            out.push_back(TrendReading::value(t, name, std::int16_t(token.toInt())));
        // A failure takes its time step as a value does: from 0, "253 T 255" reads at 0, 100 and
        // 200 ms.
        t += stepMs;
    }
    return out;
}

// The points as tokens: values in tenths, "/" for a gap.
QString pointsText(const TrendSeries& series) {
    QStringList out;
    for (const TrendPoint& p : series.points())
        out << (p.gap ? QStringLiteral("/") : QString::number(p.tenths));
    return out.join(' ');
}

QString optionalText(std::optional<std::int16_t> v) {
    return v ? QString::number(*v) : QStringLiteral("-");
}

} // namespace

// The slots share no state, so the order they run in does not matter. A slot named with _data
// fills the table for the slot of the same name without it, which then runs once per row.
class tst_trendmodel : public QObject {
    Q_OBJECT
private slots:
    void readingsKept_data();
    void readingsKept();
    void errorValueIsAFailure();
    void registersApart();
    void span_data();
    void span();
    void windowDropsOldPoints_data();
    void windowDropsOldPoints();
    void clockSteppingBackKeepsOrder();
    void clear();
    void thinningBoundsMemory_data();
    void thinningBoundsMemory();
};

void tst_trendmodel::readingsKept_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("points");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    // In degrees, while the scripts and the other figures are in tenths. -1.0 marks a row that
    // expects no mean, so a real mean in this table has to stay at -0.5 or above.
    QTest::addColumn<double>("mean");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QString>("lastOutcome");

    QTest::newRow("values") << "253 254 252"
                            << "253 254 252"
                            << "252"
                            << "252"
                            << "254" << 25.3 << 0 << "";
    QTest::newRow("time-out breaks the line") << "253 T 255"
                                              << "253 / 255"
                                              << "255"
                                              << "253"
                                              << "255" << 25.4 << 1 << "";
    // Were -2048 counted as a value, the minimum would be -2048 and the mean (253 - 2048 + 255) /
    // 3 tenths, about -51.3 degrees, instead of 254 tenths.
    QTest::newRow("error value breaks the line and is no value") << "253 -2048 255"
                                                                 << "253 / 255"
                                                                 << "255"
                                                                 << "253"
                                                                 << "255" << 25.4 << 1 << "";
    QTest::newRow("bad frame, exception and lost port are gaps") << "10 B 20 X 30 G 40"
                                                                 << "10 / 20 / 30 / 40"
                                                                 << "40"
                                                                 << "10"
                                                                 << "40" << 2.5 << 3 << "";
    // Four failures are counted but one gap is drawn. The mean takes the two values alone: (253 +
    // 251) / 2 = 252 tenths.
    QTest::newRow("failures in a row make one gap") << "253 T B -2048 T 251"
                                                    << "253 / 251"
                                                    << "251"
                                                    << "251"
                                                    << "253" << 25.2 << 4 << "";
    // There is no line to break yet, so the two time-outs add no point, though both are counted.
    QTest::newRow("failures before the first value draw nothing") << "T T 253 254"
                                                                  << "253 254"
                                                                  << "254"
                                                                  << "253"
                                                                  << "254" << 25.35 << 2 << "";
    QTest::newRow("last reading failed: last value stays, outcome says why")
        << "253 254 T"
        << "253 254 /"
        << "254"
        << "253"
        << "254" << 25.35 << 1 << "time-out";
    QTest::newRow("only failures") << "T -2048"
                                   << ""
                                   << "-"
                                   << "-"
                                   << "-" << -1.0 << 2 << "error";
    // Both ends of the 16-bit range count as ordinary values. The sum is -5 - 32768 + 32767 + 0 =
    // -6, over 4 readings -1.5 tenths, so -0.15 degrees.
    QTest::newRow("negative and extreme values") << "-5 -32768 32767 0"
                                                 << "-5 -32768 32767 0"
                                                 << "0"
                                                 << "-32768"
                                                 << "32767" << -0.15 << 0 << "";
}

void tst_trendmodel::readingsKept() {
    QFETCH(QString, script);
    QFETCH(QString, points);
    QFETCH(QString, last);
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(double, mean);
    QFETCH(int, failed);
    QFETCH(QString, lastOutcome);

    TrendModel model({Ch1});
    const auto all = readings(script, Ch1);
    // add() answers true for a failure too: its result says that the register is known, not that
    // the reading was good.
    for (const auto& r : all)
        QVERIFY(model.add(r));
    const TrendSeries& series = model.series(0);
    QCOMPARE(pointsText(series), points);

    const TrendStatistics& s = series.statistics();
    QCOMPARE(optionalText(s.last), last);
    QCOMPARE(optionalText(s.min), min);
    QCOMPARE(optionalText(s.max), max);
    QCOMPARE(s.failed, failed);
    QCOMPARE(s.values + s.failed, int(all.size()));
    // A row with -1.0 asks for no mean at all. Otherwise a small tolerance is allowed, since
    // decimals such as 25.35 have no exact double.
    if (mean < -0.5)
        QVERIFY(!s.meanDegrees());
    else
        QVERIFY2(std::abs(*s.meanDegrees() - mean) < 1e-9,
                 qPrintable(QString::number(*s.meanDegrees())));
    QCOMPARE(outcomeText(*s.lastOutcome), lastOutcome);

    // Each value point sits at its reading's time.
    std::size_t k = 0;
    // Readings and points are walked side by side but not in step: several failures may share a
    // gap, and leading ones have none. So failures are passed over on one side and gaps on the
    // other. With "253 T B -2048 T 251" the second value, read at 500 ms, meets the point at index
    // 2.
    for (const auto& r : all) {
        if (!r.ok())
            continue;
        while (series.points()[k].gap)
            ++k;
        QCOMPARE(series.points()[k].timeMs, r.timeMs);
        ++k;
    }
}

void tst_trendmodel::errorValueIsAFailure() {
    // value() itself checks for the error value, so code that feeds raw register values needs no
    // check of its own.
    const auto r = TrendReading::value(5, Ch1, MeasurementError);
    QCOMPARE(r.outcome, TrendOutcome::ErrorValue);
    QVERIFY(!r.ok());
    QCOMPARE(outcomeText(r.outcome), QStringLiteral("error"));
    // Asking for a failure with the Value outcome still gives a failure.
    QVERIFY(!TrendReading::failed(5, Ch1, TrendOutcome::Value).ok());
}

void tst_trendmodel::registersApart() {
    TrendModel model({Ch1, Ch2});
    for (const auto& r : readings("253 T 254", Ch1))
        model.add(r);
    for (const auto& r : readings("248 249 -2048", Ch2, 50))
        model.add(r);
    // A register the model was not built with is refused. The checks below show that the other
    // series are untouched and that asking for its series gives a null pointer.
    QVERIFY(!model.add(TrendReading::value(0, QStringLiteral("board-temp"), 301)));
    QCOMPARE(pointsText(*model.series(Ch1)), QStringLiteral("253 / 254"));
    QCOMPARE(pointsText(*model.series(Ch2)), QStringLiteral("248 249 /"));
    QCOMPARE(model.series(Ch1)->statistics().failed, 1);
    QCOMPARE(model.series(Ch2)->statistics().failed, 1);
    QVERIFY(!model.series(QStringLiteral("board-temp")));
}

void tst_trendmodel::span_data() {
    QTest::addColumn<qint64>("windowMs");
    QTest::addColumn<qint64>("firstMs");
    QTest::addColumn<qint64>("latestMs");
    // The left edge is the first reading until the latest lies more than a window past it, then
    // latest - windowMs; the right edge is left + windowMs. With a latest of 3,600,000 ms and a
    // window of 600,000, that is 3,000,000 to 3,600,000.
    QTest::addColumn<qint64>("left");
    QTest::addColumn<qint64>("right");

    QTest::newRow("one reading: the window starts there")
        << 600000LL << 1000LL << 1000LL << 1000LL << 601000LL;
    QTest::newRow("window not yet full") << 600000LL << 1000LL << 300000LL << 1000LL << 601000LL;
    QTest::newRow("window just full") << 600000LL << 1000LL << 601000LL << 1000LL << 601000LL;
    QTest::newRow("follows the latest")
        << 600000LL << 1000LL << 3600000LL << 3000000LL << 3600000LL;
    QTest::newRow("one-minute window") << 60000LL << 0LL << 90000LL << 30000LL << 90000LL;
}

void tst_trendmodel::span() {
    QFETCH(qint64, windowMs);
    QFETCH(qint64, firstMs);
    QFETCH(qint64, latestMs);
    QFETCH(qint64, left);
    QFETCH(qint64, right);

    TrendModel model({Ch1, Ch2}, windowMs);
    QVERIFY(!model.shownSpan());
    model.add(TrendReading::value(firstMs, Ch1, 250));
    // The latest reading of any register moves the window.
    model.add(TrendReading::failed(latestMs, Ch2, TrendOutcome::TimeOut));
    const auto span = model.shownSpan();
    QVERIFY(span);
    QCOMPARE(span->leftMs, left);
    QCOMPARE(span->rightMs, right);
}

void tst_trendmodel::windowDropsOldPoints_data() {
    QTest::addColumn<qint64>("windowMs");
    QTest::addColumn<qint64>("intervalMs");
    QTest::addColumn<qint64>("runMs");

    QTest::newRow("10 minutes at 100 ms for an hour") << 600000LL << 100LL << 3600000LL;
    QTest::newRow("1 minute at 1 s for 10 minutes") << 60000LL << 1000LL << 600000LL;
    // 7 ms does not divide the window: the latest reading is at 179,998 ms and the edge at
    // 119,998, between the readings at 119,994 and 120,001. The earlier one is kept, so 8,573
    // points remain.
    QTest::newRow("1 minute at 7 ms for 3 minutes") << 60000LL << 7LL << 180000LL;
}

void tst_trendmodel::windowDropsOldPoints() {
    QFETCH(qint64, windowMs);
    QFETCH(qint64, intervalMs);
    QFETCH(qint64, runMs);

    TrendModel model({Ch1}, windowMs);
    qint64 t = 0;
    int n = 0;
    // n % 1000 stays within 0 to 999, which fits 16 bits and cannot hit the error value of -2048.
    for (; t <= runMs; t += intervalMs, ++n)
        model.add(TrendReading::value(t, Ch1, std::int16_t(n % 1000)));
    const qint64 latest = t - intervalMs;
    const auto& points = model.series(0).points();
    // One point before the window's edge, the rest inside it, every one as read.
    QVERIFY(points.front().timeMs <= latest - windowMs);
    QVERIFY(points[1].timeMs > latest - windowMs);
    // The window spans windowMs / intervalMs whole steps, which takes one point more than that:
    // 600000 / 100 + 1 = 6001. With a remainder the point before the edge comes on top: 60000 / 7
    // gives 8571 + 1 + 1.
    QCOMPARE(qint64(points.size()), windowMs / intervalMs + 1 + (windowMs % intervalMs ? 1 : 0));
    QCOMPARE(model.series(0).thinnings(), 0);
    for (std::size_t k = 1; k < points.size(); ++k)
        QCOMPARE(points[k].timeMs - points[k - 1].timeMs, intervalMs);
    QCOMPARE(points.back().tenths, std::int16_t((n - 1) % 1000));
    // The figures still cover every reading.
    QCOMPARE(model.series(0).statistics().values, n);
}

void tst_trendmodel::clockSteppingBackKeepsOrder() {
    TrendModel model({Ch1}, 60000);
    model.add(TrendReading::value(10000, Ch1, 1));
    model.add(TrendReading::value(9000, Ch1, 2)); // the clock stepped back
    model.add(TrendReading::value(10500, Ch1, 3));
    const auto& points = model.series(0).points();
    QCOMPARE(points.size(), std::size_t(3));
    // A time that would go backwards is raised to the last point's, here 9000 to 10000, while the
    // value 2 is kept. Two points may thus share a time, but the order holds.
    QCOMPARE(points[1].timeMs, 10000);
    QCOMPARE(points[1].tenths, std::int16_t(2));
    QCOMPARE(points[2].timeMs, 10500);
}

void tst_trendmodel::clear() {
    TrendModel model({Ch1, Ch2}, 60000);
    for (const auto& r : readings("1 T 2", Ch1))
        model.add(r);
    const auto before = model.series(0).revision();
    model.clear();
    QVERIFY(model.series(0).revision() != before);
    QVERIFY(model.series(0).points().empty());
    QCOMPARE(model.series(0).statistics().failed, 0);
    QVERIFY(!model.series(0).statistics().last);
    QVERIFY(!model.shownSpan());
    // The window starts again at the next reading.
    model.add(TrendReading::value(500000, Ch2, 7));
    // Not 0, where the window began before clear(): the old start is forgotten, and a reading of
    // the other register is enough to set the new one.
    QCOMPARE(model.shownSpan()->leftMs, 500000);
}

void tst_trendmodel::thinningBoundsMemory_data() {
    QTest::addColumn<qint64>("windowMs");
    QTest::addColumn<qint64>("intervalMs");
    QTest::addColumn<qint64>("runMs");

    // 8 hours of one register at 100 ms, shown over the whole 8 hours.
    QTest::newRow("8 h window, 100 ms, 8 h") << 8 * 3600000LL << 100LL << 8 * 3600000LL;
    // A window of 10 minutes at 10 ms: 60,000 readings per window.
    QTest::newRow("10 min window, 10 ms, 30 min") << 600000LL << 10LL << 1800000LL;
}

// The rows feed 288,001 and 180,001 readings. The number of points is watched after each one,
// since the series may grow and be thinned more than once before the end.
void tst_trendmodel::thinningBoundsMemory() {
    QFETCH(qint64, windowMs);
    QFETCH(qint64, intervalMs);
    QFETCH(qint64, runMs);

    TrendModel model({Ch1}, windowMs);
    std::size_t most = 0;
    // Both times have to be whole multiples of intervalMs, or the loop never meets them:
    // 19,200,000 and 21,600,000 ms in the first row, 1,600,000 and 1,650,000 in the second. They
    // also differ, so the time-out does not take the spike's place.
    const qint64 spikeAt = runMs - windowMs / 3; // inside the window at the end
    const qint64 gapAt = runMs - windowMs / 4;
    int n = 0;
    for (qint64 t = 0; t <= runMs; t += intervalMs, ++n) {
        // A slow swing between 20.0 and 30.0 degrees with one spike and one time-out.
        auto tenths = std::int16_t(250 + std::lround(50 * std::sin(double(t) / 600000.0)));
        if (t == spikeAt)
            tenths = 999;
        if (t == gapAt)
            model.add(TrendReading::failed(t, Ch1, TrendOutcome::TimeOut));
        else
            model.add(TrendReading::value(t, Ch1, tenths));
        most = std::max(most, model.series(0).points().size());
    }
    const TrendSeries& series = model.series(0);
    QVERIFY(series.thinnings() > 0);
    QVERIFY2(most <= TrendSeries::PointCap + 1, qPrintable(QString::number(most)));
    // Peaks and gaps survive the thinning; the points stay in time order.
    bool spike = false, gap = false;
    for (std::size_t k = 0; k < series.points().size(); ++k) {
        const TrendPoint& p = series.points()[k];
        // Value and time both have to match, so a thinning that averaged neighbours or moved a
        // point would fail. The swing reaches 300 tenths at most, so 999 can only be the spike.
        spike = spike || (!p.gap && p.tenths == 999 && p.timeMs == spikeAt);
        gap = gap || (p.gap && p.timeMs == gapAt);
        if (k)
            QVERIFY(series.points()[k - 1].timeMs <= p.timeMs);
    }
    QVERIFY(spike);
    QVERIFY(gap);
    QCOMPARE(series.statistics().max, std::int16_t(999));
    // The figures are kept apart from the points: readings whose points were dropped or thinned
    // are still counted, and n includes the time-out.
    QCOMPARE(series.statistics().values + series.statistics().failed, n);
}

// No application object is made: the model takes its times from the readings and needs no event
// loop.
QTEST_APPLESS_MAIN(tst_trendmodel)
#include "tst_trendmodel.moc"
