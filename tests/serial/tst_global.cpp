/*
 * Checks the mapping between bit rates and speed codes in both directions. Qt Test takes the rows
 * of each test from the function of the same name ending in _data. The round trip covers codes 0
 * to 19; the other two tests pin what a failed lookup gives: -1 for a rate, an empty optional for
 * a code.
 */
#include "serial/global.h"

#include <QTest>

class tst_Global : public QObject {
    Q_OBJECT
private slots:
    void speedTable_data();
    void speedTable();
    void unknownRates_data();
    void unknownRates();
    void codesOutsideTable_data();
    void codesOutsideTable();
};

void tst_Global::speedTable_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("rate");
    // The position is the expected code, so the order matters: rates[12] is 9600, hence code 12.
    const int rates[] = {50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
                         4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    for (int code = 0; code < 20; ++code)
        QTest::addRow("%d bit/s", rates[code]) << code << rates[code];
}

void tst_Global::speedTable() {
    QFETCH(int, code);
    QFETCH(int, rate);
    // Lookups fill the table themselves; a later InitLineTables changes nothing.
    QCOMPARE(BaudToCode(rate), code);
    QCOMPARE(RateOfSpeedCode(code), std::optional<std::int32_t>(rate));
    QCOMPARE(int(LineSpeeds()[code].code), code);
    QCOMPARE(LineSpeeds()[code].rate, rate);
    InitLineTables();
    QCOMPARE(BaudToCode(rate), code);
}

void tst_Global::unknownRates_data() {
    QTest::addColumn<int>("rate");
    QTest::newRow("43000") << 43000;
    QTest::newRow("56000") << 56000;
    QTest::newRow("0") << 0;
    QTest::newRow("-9600") << -9600;
    // One above 9600: a lookup settling for the nearest rate would fail here.
    QTest::newRow("9601") << 9601;
    QTest::newRow("1843200") << 1843200;
}

void tst_Global::unknownRates() {
    QFETCH(int, rate);
    QCOMPARE(BaudToCode(rate), -1);
}

void tst_Global::codesOutsideTable_data() {
    QTest::addColumn<int>("code");
    QTest::newRow("-1") << -1;
    // The first code past the table, which ends at 19.
    QTest::newRow("20") << 20;
    QTest::newRow("32767") << 32767;
}

void tst_Global::codesOutsideTable() {
    QFETCH(int, code);
    QCOMPARE(RateOfSpeedCode(code), std::optional<std::int32_t>());
}

QTEST_GUILESS_MAIN(tst_Global)
#include "tst_global.moc"
