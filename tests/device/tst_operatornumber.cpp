/*
 * Checks how numbers typed by an operator become register digits or an error. Each reader takes
 * the text and the decimal separator in use and returns either a number or a NumberError;
 * byteDigits() and wordDigits() then turn accepted numbers into hex. Fractions round to the
 * nearest whole number, exact halves to the even one, and the range is judged after rounding.
 * Rejected texts are run through all three readers in one table, and numberErrorMessage() is
 * checked for the wording shown to the operator.
 */
#include "device/operatornumber.h"

#include <QtTest>

namespace {
// Names the reader that badInput() calls for a row.
enum class Box { Address, Station, Offset };
}
// Box is a column type of the badInput table, so Qt's meta-type system has to know it. The macro
// specializes a Qt template and therefore stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Box)
Q_DECLARE_METATYPE(NumberError)

class tst_OperatorNumber : public QObject {
    Q_OBJECT
private slots:
    void addressDigits_data();
    void addressDigits();
    void stationAddress_data();
    void stationAddress();
    void offsetDigits_data();
    void offsetDigits();
    void badInput_data();
    void badInput();
    void messages_data();
    void messages();
};

void tst_OperatorNumber::addressDigits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<char>("separator");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("digits");

    QTest::newRow("1") << "1" << '.' << 1 << "01";
    // 300 is hex 12C; the number is returned whole and only byteDigits() drops the upper part.
    QTest::newRow("300 keeps its low byte") << "300" << '.' << 300 << "2C";
    QTest::newRow("-1 two's complement") << "-1" << '.' << -1 << "FF";
    QTest::newRow("blanks around, plus sign") << " +7 " << '.' << 7 << "07";
    QTest::newRow("0.5 to even 0") << "0.5" << '.' << 0 << "00";
    QTest::newRow("1.5 to even 2") << "1.5" << '.' << 2 << "02";
    QTest::newRow("2.5 to even 2") << "2.5" << '.' << 2 << "02";
    QTest::newRow("2.51 up") << "2.51" << '.' << 3 << "03";
    QTest::newRow("-2.5 to even -2") << "-2.5" << '.' << -2 << "FE";
    // 255.5 lies between 255 and 256 and goes to the even 256, hex 100, whose low byte is 00.
    QTest::newRow("255.5 to 256") << "255.5" << '.' << 256 << "00";
    QTest::newRow("comma 1,5") << "1,5" << ',' << 2 << "02";
    QTest::newRow("int32 max") << "2147483647" << '.' << 2147483647 << "FF";
    // 2147483648 does not fit an int, so the literal is negated as a long long and then narrowed.
    QTest::newRow("int32 min") << "-2147483648" << '.' << int(-2147483648LL) << "00";
    // The tie must be seen at full int32 size: the even neighbour 2147483646 ends in FE, while
    // rounding up would give FF.
    QTest::newRow("half below max to even") << "2147483646.5" << '.' << 2147483646 << "FE";
    QTest::newRow("leading zeros") << "0010" << '.' << 10 << "0A";
}

void tst_OperatorNumber::addressDigits() {
    QFETCH(QString, text);
    QFETCH(char, separator);
    QFETCH(int, number);
    QFETCH(QString, digits);
    const auto r = readAddressNumber(text.toStdString(), separator);
    // Checked before std::get, which throws if the variant holds an error.
    QVERIFY(std::holds_alternative<std::int32_t>(r));
    QCOMPARE(std::get<std::int32_t>(r), number);
    QCOMPARE(QString::fromStdString(byteDigits(number)), digits);
}

void tst_OperatorNumber::stationAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");

    QTest::newRow("300") << "300"
                         << "01 2C";
    QTest::newRow("0") << "0"
                       << "00 00";
    QTest::newRow("65535") << "65535"
                           << "FF FF";
    // The even neighbour is 65534, FF FE. One step higher, 65535.5 rounds to 65536 and is refused
    // in badInput_data().
    QTest::newRow("65534.5 to even") << "65534.5"
                                     << "FF FE";
    // A minus sign alone does not put a station out of range: -0.5 rounds to 0 and is accepted,
    // whereas -0.6 rounds to -1 and is refused.
    QTest::newRow("-0.5 to even 0") << "-0.5"
                                    << "00 00";
    QTest::newRow("256") << "256"
                         << "01 00";
}

void tst_OperatorNumber::stationAddress() {
    QFETCH(QString, text);
    QFETCH(QString, digits);
    const auto r = readStationAddress(text.toStdString(), '.');
    QVERIFY(std::holds_alternative<std::uint16_t>(r));
    QCOMPARE(QString::fromStdString(wordDigits(std::get<std::uint16_t>(r))), digits);
}

void tst_OperatorNumber::offsetDigits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QString>("digits");

    QTest::newRow("1.5") << "1.5" << '.' << "00 0F";
    QTest::newRow("-0.5") << "-0.5" << '.' << "FF FB";
    QTest::newRow("12.7") << "12.7" << '.' << "00 7F";
    QTest::newRow("-12.8") << "-12.8" << '.' << "FF 80";
    QTest::newRow("0.25 tenfold 2.5 to even") << "0.25" << '.' << "00 02";
    QTest::newRow("0.75 tenfold 7.5 to even") << "0.75" << '.' << "00 08";
    QTest::newRow("0.05 tenfold 0.5 to even") << "0.05" << '.' << "00 00";
    QTest::newRow("-0.25 tenfold -2.5 to even") << "-0.25" << '.' << "FF FE";
    // 1.15 has no exact binary form. The tenfold value must count as exactly 11.5 and go to the
    // even 12, 00 0C; a hair less would give 11, 00 0B.
    QTest::newRow("1.15 exact tenfold 11.5") << "1.15" << '.' << "00 0C";
    QTest::newRow("0.251 above half") << "0.251" << '.' << "00 03";
    // Digits far behind the separator still decide: 2.500001 is above the half and gives 3, where
    // 2.5 gives 2.
    QTest::newRow("0.2500001 above half") << "0.2500001" << '.' << "00 03";
    QTest::newRow("whole number") << "3" << '.' << "00 1E";
    // Digits may be missing on one side of the separator, but not on both: a separator alone is
    // refused in badInput_data().
    QTest::newRow("point without fraction") << "5." << '.' << "00 32";
    QTest::newRow("fraction without whole") << ".5" << '.' << "00 05";
    QTest::newRow("-0") << "-0" << '.' << "00 00";
    QTest::newRow("largest") << "3276.7" << '.' << "7F FF";
    QTest::newRow("smallest") << "-3276.8" << '.' << "80 00";
    // The tenfold value -32768.5 is below the smallest word, but its even neighbour -32768 fits,
    // so it is accepted.
    QTest::newRow("-3276.85 to even -32768") << "-3276.85" << '.' << "80 00";
    QTest::newRow("comma 1,5") << "1,5" << ',' << "00 0F";
    QTest::newRow("comma -0,5") << "-0,5" << ',' << "FF FB";
    QTest::newRow("comma 0,25") << "0,25" << ',' << "00 02";
}

void tst_OperatorNumber::offsetDigits() {
    QFETCH(QString, text);
    QFETCH(char, separator);
    QFETCH(QString, digits);
    const auto r = readOffsetTenths(text.toStdString(), separator);
    QVERIFY(std::holds_alternative<std::int16_t>(r));
    // The conversion to unsigned keeps the two's complement bits, so -128 is printed as FF 80.
    const auto word = static_cast<std::uint16_t>(std::get<std::int16_t>(r));
    QCOMPARE(QString::fromStdString(wordDigits(word)), digits);
}

void tst_OperatorNumber::badInput_data() {
    QTest::addColumn<Box>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<char>("separator");
    QTest::addColumn<NumberError>("error");

    const auto A = Box::Address, S = Box::Station, O = Box::Offset;
    QTest::newRow("empty") << A << "" << '.' << NumberError::Empty;
    // Blanks around the text are dropped first, so a lone blank counts as empty, not as a bad
    // number.
    QTest::newRow("blank after a read cleared it") << S << " " << '.' << NumberError::Empty;
    QTest::newRow("offset empty") << O << "" << '.' << NumberError::Empty;
    QTest::newRow("letters") << A << "abc" << '.' << NumberError::NotANumber;
    QTest::newRow("sign alone") << O << "-" << '.' << NumberError::NotANumber;
    QTest::newRow("separator alone") << O << "." << '.' << NumberError::NotANumber;
    QTest::newRow("two signs") << A << "--1" << '.' << NumberError::NotANumber;
    QTest::newRow("exponent") << O << "1e3" << '.' << NumberError::NotANumber;
    // The form is judged before the size: an exponent is no number here, however large its value
    // would be.
    QTest::newRow("huge exponent") << O << "1e999" << '.' << NumberError::NotANumber;
    QTest::newRow("hex") << A << "0x10" << '.' << NumberError::NotANumber;
    QTest::newRow("two separators") << O << "1.2.3" << '.' << NumberError::NotANumber;
    QTest::newRow("inner blank") << A << "1 2" << '.' << NumberError::NotANumber;
    QTest::newRow("point where comma is used") << O << "1.5" << ',' << NumberError::NotANumber;
    QTest::newRow("comma where point is used") << S << "1,5" << '.' << NumberError::NotANumber;
    QTest::newRow("address past int32") << A << "2147483648" << '.' << NumberError::TooLarge;
    QTest::newRow("address below int32") << A << "-2147483649" << '.' << NumberError::TooLarge;
    // The tie goes to the even 2147483648, one past the int32 maximum.
    QTest::newRow("address rounds past int32")
        << A << "2147483647.5" << '.' << NumberError::TooLarge;
    QTest::newRow("address of 30 digits")
        << A << "123456789012345678901234567890" << '.' << NumberError::TooLarge;
    // 2 to the power 32 is past int32 and so TooLarge, while 65536 in the next row fits int32 and
    // only misses the station's range. Cut to 32 bits, this value would pass as station 0.
    QTest::newRow("station past int32") << S << "4294967296" << '.' << NumberError::TooLarge;
    QTest::newRow("station 65536") << S << "65536" << '.' << NumberError::OutOfRange;
    QTest::newRow("station rounds to 65536") << S << "65535.5" << '.' << NumberError::OutOfRange;
    QTest::newRow("station -1") << S << "-1" << '.' << NumberError::OutOfRange;
    QTest::newRow("station -0.6") << S << "-0.6" << '.' << NumberError::OutOfRange;
    QTest::newRow("offset tenfold 32768") << O << "3276.8" << '.' << NumberError::OutOfRange;
    // 32767.5 rounds to the even 32768, one above the largest word, although the tenfold value
    // itself is below it.
    QTest::newRow("offset tenfold rounds to 32768")
        << O << "3276.75" << '.' << NumberError::OutOfRange;
    QTest::newRow("offset tenfold -32769") << O << "-3276.9" << '.' << NumberError::OutOfRange;
    // The same digits give TooLarge for an address; for an offset the error is OutOfRange.
    QTest::newRow("offset of 30 digits")
        << O << "123456789012345678901234567890" << '.' << NumberError::OutOfRange;
}

void tst_OperatorNumber::badInput() {
    QFETCH(Box, box);
    QFETCH(QString, text);
    QFETCH(char, separator);
    QFETCH(NumberError, error);
    const std::string t = text.toStdString();
    std::optional<NumberError> got;
    // Generic because the three readers return variants with different number types. An accepted
    // number leaves got empty, which fails the check after the switch.
    auto take = [&](const auto& r) {
        if (const auto* e = std::get_if<NumberError>(&r))
            got = *e;
    };
    switch (box) {
    case Box::Address:
        take(readAddressNumber(t, separator));
        break;
    case Box::Station:
        take(readStationAddress(t, separator));
        break;
    case Box::Offset:
        take(readOffsetTenths(t, separator));
        break;
    }
    QVERIFY(got.has_value());
    QCOMPARE(*got, error);
}

// The control's name selects both the label and the range in the message; the error selects the
// words between them.
void tst_OperatorNumber::messages_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<NumberError>("error");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QString>("message");

    QTest::newRow("station range") << "fhGPRSaddr" << NumberError::OutOfRange << '.'
                                   << "站地址设置: 超出范围，请输入0到65535之间的整数";
    QTest::newRow("address empty") << "Slaveaddr" << NumberError::Empty << '.'
                                   << "地址: 不能为空，请输入-2147483648到2147483647之间的整数";
    QTest::newRow("address too large") << "Slaveaddr" << NumberError::TooLarge << '.'
                                       << "地址: 数值过大，请输入-2147483648到2147483647之间的整数";
    QTest::newRow("offset 1, point") << "just1" << NumberError::NotANumber << '.'
                                     << "偏移值设置(CH1): 不是数字，请输入-3276.8到3276.7之间的数";
    // The limits are written with the operator's own separator, so the numbers suggested are ones
    // the reader accepts.
    QTest::newRow("offset 2, comma") << "just2" << NumberError::OutOfRange << ','
                                     << "偏移值设置(CH2): 超出范围，请输入-3276,8到3276,7之间的数";
}

void tst_OperatorNumber::messages() {
    QFETCH(QString, control);
    QFETCH(NumberError, error);
    QFETCH(char, separator);
    QFETCH(QString, message);
    QCOMPARE(QString::fromStdString(numberErrorMessage(control.toStdString(), error, separator)),
             message);
}

// These tests need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(tst_OperatorNumber)
#include "tst_operatornumber.moc"
