/*
 * Checks that valueText turns a count of tenths into text, dropping a zero fraction and using the
 * given separator; Qt Test runs tenths() once for each row of tenths_data().
 */
#include "device/valuetext.h"

#include <QtTest>

class tst_ValueText : public QObject {
    Q_OBJECT
private slots:
    void tenths_data();
    void tenths();
};

void tst_ValueText::tenths_data() {
    // Column names and types must match the QFETCH lines in tenths(). Row values are type-checked
    // at run time, hence the f suffixes.
    QTest::addColumn<float>("value");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QString>("text");

    QTest::newRow("253") << 253.0f << '.' << "25.3";
    QTest::newRow("250 drops the point") << 250.0f << '.' << "25";
    QTest::newRow("5 gets a leading zero") << 5.0f << '.' << "0.5";
    QTest::newRow("-5") << -5.0f << '.' << "-0.5";
    // The ends of the signed 16-bit range, both exact in a float.
    QTest::newRow("32767") << 32767.0f << '.' << "3276.7";
    QTest::newRow("-32768") << -32768.0f << '.' << "-3276.8";
    // Formatted like any other number: -2048 tenths is -204.8.
    QTest::newRow("-2048 has no error test here") << -2048.0f << '.' << "-204.8";
    QTest::newRow("0") << 0.0f << '.' << "0";
    QTest::newRow("-10") << -10.0f << '.' << "-1";
    QTest::newRow("1") << 1.0f << '.' << "0.1";
    QTest::newRow("comma 253") << 253.0f << ',' << "25,3";
    QTest::newRow("comma -5") << -5.0f << ',' << "-0,5";
    // 250 tenths is 25 with no fraction, so the separator never appears.
    QTest::newRow("comma whole number") << 250.0f << ',' << "25";
}

void tst_ValueText::tenths() {
    QFETCH(float, value);
    QFETCH(char, separator);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(valueText(value, separator)), text);
}

QTEST_APPLESS_MAIN(tst_ValueText)
#include "tst_valuetext.moc"
