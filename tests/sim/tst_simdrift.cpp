// The simulator's moving temperatures: a slow swing with a little noise around the base values,
// the same for the same seed and moment, and read through the module's replies.
#include "modbus/framecodec.h"
#include "sim/simdrift.h"
#include "sim/simmodule.h"
#include "sim/simtemperatures.h"

#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace {

// Tenths, so 253 stands for 25.3. A fresh SimModule holds the same three numbers in registers
// 0x0028, 0x0029 and 0x0005.
constexpr SimDrift::Temperatures Base{253, 248, 301};

// Tenths of source `source` (0 ch1, 1 ch2, 2 board).
int of(const SimDrift::Temperatures& t, int source) {
    return source == 0 ? t.ch1 : source == 1 ? t.ch2 : t.board;
}

// Numbers the sources as of() does. swingsWithinItsBounds() passes one index to both, so a change
// to either order would hold a value against another source's bounds. Any index other than 0 or 1
// means the board.
SimDrift::Motion motionOf(int source) {
    return source == 0   ? SimDrift::Ch1Motion
           : source == 1 ? SimDrift::Ch2Motion
                         : SimDrift::BoardMotion;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the rows on which its
// namesake then runs, once per row.
class tst_simdrift : public QObject {
    Q_OBJECT
private slots:
    void sameSeedSameValues();
    void swingsWithinItsBounds_data();
    void swingsWithinItsBounds();
    void noiseHoldsForAStep();
    void repliesMove();
    void errorAndSilenceEveryNth_data();
    void errorAndSilenceEveryNth();
};

void tst_simdrift::sameSeedSameValues() {
    const SimDrift a(7, Base), b(7, Base), c(8, Base);
    int differ = 0;
    // 487 moments, the last at 599724 ms.
    for (std::int64_t ms = 0; ms < 600000; ms += 1234) {
        const auto x = a.at(ms), y = b.at(ms), z = c.at(ms);
        QCOMPARE(x.ch1, y.ch1);
        QCOMPARE(x.ch2, y.ch2);
        QCOMPARE(x.board, y.board);
        // Each comparison adds 0 or 1, so one moment counts for two at most and the loop for 974.
        differ += (x.ch1 != z.ch1) + (x.ch2 != z.ch2);
    }
    // Two seeds may meet on the same tenth by chance, so the test asks for a little over half of
    // the 974 comparisons, not for all.
    QVERIFY2(differ > 500, qPrintable(QString::number(differ)));
}

void tst_simdrift::swingsWithinItsBounds_data() {
    QTest::addColumn<int>("source");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("ch1, seed 1") << 0 << 1u;
    QTest::newRow("ch2, seed 1") << 1 << 1u;
    QTest::newRow("board, seed 1") << 2 << 1u;
    QTest::newRow("ch1, seed 4242") << 0 << 4242u;
    QTest::newRow("ch2, seed 0") << 1 << 0u;
}

void tst_simdrift::swingsWithinItsBounds() {
    QFETCH(int, source);
    QFETCH(quint32, seed);
    const SimDrift drift(seed, Base);
    const SimDrift::Motion motion = motionOf(source);
    const int base = of(Base, source);
    // Both start far beyond any reading, so the first sample replaces them.
    int low = 1 << 20, high = -(1 << 20);
    // Over one whole period at 100 ms.
    for (std::int64_t ms = 0; ms < std::int64_t(motion.periodMs); ms += 100) {
        const int v = of(drift.at(ms), source);
        low = std::min(low, v);
        high = std::max(high, v);
        // The spare tenth leaves room for rounding and for the fraction that int() cuts off the
        // amplitude.
        QVERIFY(std::abs(v - base) <= int(motion.amplitudeTenths) + motion.noiseTenths + 1);
        // Slow: a step of 100 ms moves it by the noise and a fraction of a tenth at most.
        const int next = of(drift.at(ms + 100), source);
        // Noise may jump from its lowest to its highest between two samples, hence twice its size:
        // with a noise of 2 tenths, from -2 to +2 is 4, and the swing may add 1.
        QVERIFY(std::abs(next - v) <= 2 * motion.noiseTenths + 1);
    }
    // The whole swing shows.
    QVERIFY2(high - low >= int(2 * motion.amplitudeTenths),
             qPrintable(QStringLiteral("%1 to %2").arg(low).arg(high)));
}

void tst_simdrift::noiseHoldsForAStep() {
    const SimDrift drift(3, Base);
    for (std::int64_t step = 0; step < 50; ++step) {
        // The second moment is the last millisecond of the same step; one later would already draw
        // new noise.
        const std::int64_t start = step * SimDrift::NoiseStepMs;
        // Within one noise step only the slow swing may move it, by a tenth at most.
        QVERIFY(std::abs(drift.at(start).ch1 - drift.at(start + SimDrift::NoiseStepMs - 1).ch1) <=
                1);
    }
}

void tst_simdrift::repliesMove() {
    SimModule module(0x1234);
    const SimDrift drift(5, Base);
    std::int64_t now = 0;
    // `now` is captured by reference, so the callback sees the moment the loop has reached. It
    // must stay in scope as long as the module may call back.
    module.setOnRequest([&](SimModule& m) { drift.apply(m, now); });
    const ByteFrame read = completeRequest("01 03 00 28 00 02").value();
    const SimModule::Master master{9600, std::nullopt};
    // Ten moments, the last at 270000 ms; the final check of this test relies on that figure.
    for (now = 0; now < 300000; now += 30000) {
        const auto reply = module.receive(read, master);
        QVERIFY(reply);
        const auto& b = reply->bytes;
        QCOMPARE(b.size(), std::size_t(9));
        // The cast to 16 bits restores the sign: FF 80 becomes -128, not 65408.
        const auto ch1 = std::int16_t((b[3] << 8) | b[4]);
        const auto ch2 = std::int16_t((b[5] << 8) | b[6]);
        QCOMPARE(ch1, drift.at(now).ch1);
        QCOMPARE(ch2, drift.at(now).ch2);
    }
    // A request for another station is not heard: the registers keep the last heard moment's.
    now = 12345;
    const ByteFrame other = completeRequest("02 03 00 28 00 01").value();
    QVERIFY(!module.receive(other, master));
    QCOMPARE(module.readRegister(SimModule::RegTempCh1), std::uint16_t(drift.at(270000).ch1));
}

void tst_simdrift::errorAndSilenceEveryNth_data() {
    QTest::addColumn<bool>("drift");
    QTest::addColumn<int>("errorEvery");
    QTest::addColumn<int>("silentEvery");
    QTest::addColumn<bool>("silentFault");
    // Per request heard: a value "v", the error value "e", or no answer "-".
    QTest::addColumn<QString>("answers");

    QTest::newRow("fixed values") << false << 0 << 0 << false << "v v v v v v";
    QTest::newRow("error every 3rd") << false << 3 << 0 << false << "v v e v v e";
    QTest::newRow("silent every 4th") << true << 0 << 4 << false << "v v v - v v v -";
    // Requests 2, 4 and 6 are due an error, 3 and 6 silence. The sixth is due both and goes
    // unanswered.
    QTest::newRow("both: silence wins") << true << 2 << 3 << false << "v e - e v -";
    QTest::newRow("--fault silent stays silent") << false << 0 << 2 << true << "- - - -";
}

void tst_simdrift::errorAndSilenceEveryNth() {
    QFETCH(bool, drift);
    QFETCH(int, errorEvery);
    QFETCH(int, silentEvery);
    QFETCH(bool, silentFault);
    QFETCH(QString, answers);

    SimModule module(0x1234);
    module.faults().silent = silentFault;
    SimTemperatures::Settings settings;
    // Left unset, the seed means no drift and the base values stand. The 9 must match the seed of
    // `expected` below.
    if (drift)
        settings.driftSeed = 9;
    settings.errorEvery = errorEvery;
    settings.silentEvery = silentEvery;
    SimTemperatures temperatures(settings, Base);
    QCOMPARE(temperatures.active(), drift || errorEvery || silentEvery);
    std::int64_t now = 0;
    module.setOnRequest([&](SimModule& m) { temperatures.apply(m, now); });

    const ByteFrame read = completeRequest("01 03 00 28 00 02").value();
    const SimDrift expected(9, Base);
    QStringList got;
    // `now` advances in the loop header, so the `continue` after a silent request still moves time
    // on by 100 ms.
    for (int i = 0; i < answers.split(' ').size(); ++i, now += 100) {
        const auto reply = module.receive(read, {9600, std::nullopt});
        if (!reply) {
            got << "-";
            continue;
        }
        const auto ch1 = std::int16_t((reply->bytes[3] << 8) | reply->bytes[4]);
        const auto ch2 = std::int16_t((reply->bytes[5] << 8) | reply->bytes[6]);
        // The error value, F8 00 on the wire, must show on both channels of a reply or on neither.
        QCOMPARE(ch1 == -2048, ch2 == -2048);
        if (ch1 != -2048) {
            QCOMPARE(ch1, drift ? expected.at(now).ch1 : Base.ch1);
            QCOMPARE(ch2, drift ? expected.at(now).ch2 : Base.ch2);
        }
        got << (ch1 == -2048 ? "e" : "v");
    }
    QCOMPARE(got.join(' '), answers);
}

QTEST_APPLESS_MAIN(tst_simdrift)
#include "tst_simdrift.moc"
