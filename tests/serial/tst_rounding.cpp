/*
 * Checks an unsigned 64-bit division that rounds to the nearest whole number, exact halves going
 * to the even neighbour. The rows cover both sides of a half, ties in both directions, and
 * operands at the top of the range, where intermediate sums can wrap.
 */
#include "serial/rounding.h"

#include <QTest>

#include <cstdint>
#include <limits>

class tst_Rounding : public QObject {
    Q_OBJECT
private slots:
    void roundHalfEven_data();
    void roundHalfEven();
};

void tst_Rounding::roundHalfEven_data() {
    QTest::addColumn<quint64>("numerator");
    QTest::addColumn<quint64>("divisor");
    QTest::addColumn<quint64>("expected");

    constexpr quint64 max = std::numeric_limits<std::uint64_t>::max();
    QTest::newRow("exact") << quint64(1000) << quint64(8) << quint64(125);
    QTest::newRow("below a half") << quint64(1000) << quint64(15) << quint64(67); // 66.67
    QTest::newRow("62.5 to even 62") << quint64(1000) << quint64(16) << quint64(62);
    QTest::newRow("63.5 to even 64") << quint64(127) << quint64(2) << quint64(64);
    QTest::newRow("0.5 to even 0") << quint64(1) << quint64(2) << quint64(0);
    QTest::newRow("1.5 to even 2") << quint64(3) << quint64(2) << quint64(2);
    QTest::newRow("just above a half") << quint64(1001) << quint64(2000) << quint64(1);
    QTest::newRow("just below a half") << quint64(999) << quint64(2000) << quint64(0);
    QTest::newRow("zero") << quint64(0) << quint64(7) << quint64(0);
    // 2^64 - 1 is a multiple of 3, so this quotient is exact.
    QTest::newRow("largest numerator, odd divisor") << max << quint64(3) << max / 3;
    // max / 2 = 2^63 - 0.5: a half, to the even neighbour 2^63.
    QTest::newRow("largest numerator, half") << max << quint64(2) << (max / 2 + 1);
    // The remainder is max - 1; doubled in 64 bits it wraps to max - 3, which would pass for below
    // a half.
    QTest::newRow("largest divisor") << max - 1 << max << quint64(1);
}

void tst_Rounding::roundHalfEven() {
    QFETCH(quint64, numerator);
    QFETCH(quint64, divisor);
    QFETCH(quint64, expected);
    // Without the :: the name would find this test slot, which takes no arguments.
    QCOMPARE(quint64(::roundHalfEven(numerator, divisor)), expected);
}

QTEST_APPLESS_MAIN(tst_Rounding)
#include "tst_rounding.moc"
