#include "device/registertable.h"
#include "device/requestcatalogue.h"
#include "modbus/framecodec.h"

#include <QtTest>

#include <algorithm>
#include <set>

Q_DECLARE_METATYPE(RequestInputs)
Q_DECLARE_METATYPE(NumberError)
Q_DECLARE_METATYPE(RequestError::Kind)

namespace {

RequestInputs at1(RequestInputs in = {}) {
    in.Slaveaddr = std::string("1"); // moved in: GCC 12 warns falsely on assigning a literal
    return in;
}

QString joined(const std::array<std::string_view, 2>& names) {
    QStringList list;
    for (auto n : names)
        if (!n.empty())
            list << QString::fromLatin1(n.data(), qsizetype(n.size()));
    return list.join(',');
}

} // namespace

class tst_RequestCatalogue : public QObject {
    Q_OBJECT
private slots:
    void compose_data();
    void compose();
    void refused_data();
    void refused();
    void catalogueShape();
};

void tst_RequestCatalogue::compose_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<RequestInputs>("inputs");
    QTest::addColumn<QString>("text");  // the request without CRC
    QTest::addColumn<QString>("frame"); // the frame on the line, where known; "" otherwise
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("cleared");

    const RequestInputs none;
    auto row = [](const char* name, const char* control, RequestInputs in, const char* text,
                  const char* frame, int kind, const char* cleared) {
        QTest::newRow(name) << control << in << text << frame << kind << cleared;
    };
    // Reads.
    row("CH1 at address 1", "Command8", at1(), "01 03 00 28 00 01", "01 03 00 28 00 01 04 02",
        KindTempCh1, "CH1");
    row("CH1 at the initial address 0", "Command8", none, "00 03 00 28 00 01",
        "00 03 00 28 00 01 05 D3", KindTempCh1, "CH1");
    row("CH2", "Command9", at1(), "01 03 00 29 00 01", "", KindTempCh2, "CH2");
    row("both temperatures", "Command12", at1(), "01 03 00 28 00 02", "", KindTempBoth, "CH1,CH2");
    row("board temperature", "Command25", at1(), "01 03 00 05 00 01", "", KindBoardTemp, "");
    row("station address", "Command20", at1(), "01 03 00 01 00 01", "", KindStationAddress,
        "fhGPRSaddr");
    row("line speed", "Command7", at1(), "01 03 00 03 00 01", "", KindLineSpeed, "");
    row("random number", "Command36", at1(), "01 03 00 21 00 01", "", KindRandomId, "random_ID");
    row("type CH1", "Command27", at1(), "01 03 02 58 00 01", "", KindSensorTypeCh1,
        "Array_type_CH1");
    row("type CH2", "Command40", at1(), "01 03 02 59 00 01", "", KindSensorTypeCh2,
        "Array_type_CH2");
    row("both types", "Command11", at1(), "01 03 02 58 00 02", "", KindSensorTypeBoth,
        "Array_type_CH1,Array_type_CH2");
    row("offset CH1", "Command2", at1(), "01 03 01 F4 00 01", "", KindOffsetCh1, "just1");
    row("offset CH2", "Command14", at1(), "01 03 01 F5 00 01", "", KindOffsetCh2, "just2");
    row("both offsets", "Command22", at1(), "01 03 01 F4 00 02", "", KindOffsetBoth, "just1,just2");
    row("stop bits", "Command65", at1(), "01 03 00 08 00 01", "", KindStopBits, "usart_stop");
    row("parity", "Command55", at1(), "01 03 00 09 00 01", "", KindParity, "usart_PS");
    // Address digits.
    row("address 300 sends its low byte", "Command8", {.Slaveaddr = "300"}, "2C 03 00 28 00 01", "",
        KindTempCh1, "CH1");
    row("address -1", "Command8", {.Slaveaddr = "-1"}, "FF 03 00 28 00 01", "", KindTempCh1, "CH1");
    row("address 2.5 to even", "Command8", {.Slaveaddr = "2.5"}, "02 03 00 28 00 01", "",
        KindTempCh1, "CH1");
    row("address 3,5 with comma", "Command8", {.Slaveaddr = "3,5", .decimalSeparator = ','},
        "04 03 00 28 00 01", "", KindTempCh1, "CH1");
    row("a read ignores bad value boxes", "Command8",
        at1({.fhGPRSaddr = "x", .just1 = "", .just2 = "y"}), "01 03 00 28 00 01", "", KindTempCh1,
        "CH1");
    // Writes.
    row("setting mode", "Command16", at1(), "01 06 01 0A 00 01", "01 06 01 0A 00 01 69 F4",
        KindNone, "");
    row("station address 300", "Command21", at1({.fhGPRSaddr = "300"}), "01 06 00 01 01 2C",
        "01 06 00 01 01 2C D8 47", KindNone, "");
    row("station address 65535", "Command21", at1({.fhGPRSaddr = "65535"}), "01 06 00 01 FF FF", "",
        KindNone, "");
    row("line speed 9600", "Command6", at1({.bt = 5}), "01 06 00 03 00 05",
        "01 06 00 03 00 05 B9 C9", KindNone, "");
    row("line speed 115200", "Command6", at1({.bt = 11}), "01 06 00 03 00 0B", "", KindNone, "");
    row("stop bits 2.0", "Command64", at1({.usart_stop = 2}), "01 06 00 08 00 02", "", KindNone,
        "");
    row("parity ODD", "Command60", at1({.usart_PS = 1}), "01 06 00 09 00 01", "", KindNone, "");
    row("type CH1 N", "Command26", at1({.Array_type_CH1 = 7}), "01 06 02 58 00 07", "", KindNone,
        "");
    row("type CH1 not chosen sends FF", "Command26", at1(), "01 06 02 58 00 FF", "", KindNone, "");
    row("type CH2 S", "Command41", at1({.Array_type_CH2 = 3}), "01 06 02 59 00 03", "", KindNone,
        "");
    row("type CH2 not chosen sends FF", "Command41", at1(), "01 06 02 59 00 FF", "", KindNone, "");
    row("types J and R", "Command15", at1({.Array_type_CH1 = 1, .Array_type_CH2 = 2}),
        "01 10 02 58 00 02 04 00 01 00 02", "01 10 02 58 00 02 04 00 01 00 02 3E 54", KindNone, "");
    row("types not chosen", "Command15", at1(), "01 10 02 58 00 02 04 00 FF 00 FF", "", KindNone,
        "");
    row("offset CH1 -0.5", "Command3", at1({.just1 = "-0.5", .just2 = "bad"}), "01 06 01 F4 FF FB",
        "01 06 01 F4 FF FB C9 B7", KindNone, "");
    row("offset CH2 12.7", "Command13", at1({.just1 = "bad", .just2 = "12.7"}), "01 06 01 F5 00 7F",
        "", KindNone, "");
    row("offsets 1.5 and -0.5", "Command19", at1({.just1 = "1.5", .just2 = "-0.5"}),
        "01 10 01 F4 00 02 04 00 0F FF FB", "01 10 01 F4 00 02 04 00 0F FF FB C0 F8", KindNone, "");
    row("offsets with comma", "Command19",
        at1({.just1 = "1,5", .just2 = "-0,5", .decimalSeparator = ','}),
        "01 10 01 F4 00 02 04 00 0F FF FB", "", KindNone, "");
}

void tst_RequestCatalogue::compose() {
    QFETCH(QString, control);
    QFETCH(RequestInputs, inputs);
    QFETCH(QString, text);
    QFETCH(QString, frame);
    QFETCH(int, kind);
    QFETCH(QString, cleared);

    const RequestEntry* entry = findRequest(control.toStdString());
    QVERIFY(entry);
    QCOMPARE(int(entry->kind), kind);
    QCOMPARE(joined(entry->cleared), cleared);

    const auto result = composeRequest(*entry, inputs);
    QVERIFY2(std::holds_alternative<std::string>(result),
             std::holds_alternative<RequestError>(result)
                 ? std::get<RequestError>(result).message.c_str()
                 : "");
    const std::string& composed = std::get<std::string>(result);
    QCOMPARE(QString::fromStdString(composed), text);
    if (!frame.isEmpty()) {
        const auto bytes = completeRequest(composed);
        QVERIFY(bytes);
        QCOMPARE(QString::fromStdString(GetHEXString(*bytes)), frame);
    }
}

void tst_RequestCatalogue::refused_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<RequestInputs>("inputs");
    QTest::addColumn<RequestError::Kind>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<NumberError>("number");

    const auto M = RequestError::MissingSelection, B = RequestError::BadNumber;
    const auto anyNumber = NumberError{};
    auto row = [](const char* name, const char* control, RequestInputs in, RequestError::Kind kind,
                  const char* field, NumberError number) {
        QTest::newRow(name) << control << in << kind << field << number;
    };
    row("line speed not chosen", "Command6", at1(), M, "bt", anyNumber);
    row("stop bits not chosen", "Command64", at1(), M, "usart_stop", anyNumber);
    row("parity not chosen", "Command60", at1(), M, "usart_PS", anyNumber);
    row("selection is tested before the address", "Command64", {.Slaveaddr = "x"}, M, "usart_stop",
        anyNumber);
    row("address empty", "Command8", {.Slaveaddr = ""}, B, "Slaveaddr", NumberError::Empty);
    row("address not a number", "Command16", {.Slaveaddr = "1a"}, B, "Slaveaddr",
        NumberError::NotANumber);
    row("address past int32", "Command8", {.Slaveaddr = "2147483648"}, B, "Slaveaddr",
        NumberError::TooLarge);
    row("address bad on a guarded write", "Command6", {.Slaveaddr = "1e2", .bt = 5}, B, "Slaveaddr",
        NumberError::NotANumber);
    row("station address blank", "Command21", at1({.fhGPRSaddr = " "}), B, "fhGPRSaddr",
        NumberError::Empty);
    row("station address 65536", "Command21", at1({.fhGPRSaddr = "65536"}), B, "fhGPRSaddr",
        NumberError::OutOfRange);
    row("station address -1", "Command21", at1({.fhGPRSaddr = "-1"}), B, "fhGPRSaddr",
        NumberError::OutOfRange);
    row("station address past int32", "Command21", at1({.fhGPRSaddr = "4294967296"}), B,
        "fhGPRSaddr", NumberError::TooLarge);
    row("offset CH1 empty", "Command3", at1({.just1 = ""}), B, "just1", NumberError::Empty);
    row("offset CH1 tenfold past 32767", "Command3", at1({.just1 = "3276.8"}), B, "just1",
        NumberError::OutOfRange);
    row("offset CH2 with the other separator", "Command13",
        at1({.just2 = "1.5", .decimalSeparator = ','}), B, "just2", NumberError::NotANumber);
    row("second offset of two", "Command19", at1({.just1 = "1", .just2 = "-3276.9"}), B, "just2",
        NumberError::OutOfRange);
    row("first offset of two is named first", "Command19", at1({.just1 = "a", .just2 = "b"}), B,
        "just1", NumberError::NotANumber);
    row("address before offsets", "Command19", {.Slaveaddr = "", .just1 = "a"}, B, "Slaveaddr",
        NumberError::Empty);
}

void tst_RequestCatalogue::refused() {
    QFETCH(QString, control);
    QFETCH(RequestInputs, inputs);
    QFETCH(RequestError::Kind, kind);
    QFETCH(QString, field);
    QFETCH(NumberError, number);

    const RequestEntry* entry = findRequest(control.toStdString());
    QVERIFY(entry);
    const auto result = composeRequest(*entry, inputs);
    QVERIFY(std::holds_alternative<RequestError>(result));
    const auto& error = std::get<RequestError>(result);
    QCOMPARE(error.kind, kind);
    QCOMPARE(QString::fromStdString(error.control), field);
    if (kind == RequestError::MissingSelection) {
        QCOMPARE(QString::fromStdString(error.message), QStringLiteral("请先选择\r\n"));
    } else {
        QCOMPARE(error.number, number);
        QCOMPARE(error.message,
                 numberErrorMessage(field.toStdString(), number, inputs.decimalSeparator));
    }
}

// Every button sends its own function to registers of the table (readable for a read, writable
// for a write); reads set a kind, writes set none; only the three module line-setting writes are
// guarded.
void tst_RequestCatalogue::catalogueShape() {
    const auto entries = requestCatalogue();
    QCOMPARE(entries.size(), std::size_t(26));
    std::set<std::string_view> controls;
    RequestInputs filled = at1({.bt = 5, .usart_stop = 0, .usart_PS = 0});
    for (const auto& e : entries) {
        QVERIFY2(controls.insert(e.control).second, e.control.data());
        QCOMPARE(findRequest(e.control), &e);

        const auto text = composeRequest(e, filled);
        QVERIFY2(std::holds_alternative<std::string>(text), e.control.data());
        const auto bytes = GetByteArrForHexString(std::get<std::string>(text), " ");
        QVERIFY2(bytes && bytes->size() >= 6, e.control.data());
        QCOMPARE((*bytes)[1], e.function);
        const std::uint16_t first = (*bytes)[2] << 8 | (*bytes)[3];
        QCOMPARE(first, e.address);
        for (std::uint16_t i = 0; i < e.count; ++i) {
            const RegisterEntry* reg = findRegisterAt(std::uint16_t(first + i));
            QVERIFY2(reg, e.control.data());
            QVERIFY2(e.function == 0x03 ? reg->readable : reg->writable, e.control.data());
        }
        QCOMPARE(e.kind == KindNone, e.function != 0x03);
        const bool lineSetting = e.sourceControls[0] == "bt" ||
                                 e.sourceControls[0] == "usart_stop" ||
                                 e.sourceControls[0] == "usart_PS";
        QCOMPARE(e.guarded, lineSetting);
    }
    for (const char* other : {"Command1", "Command10", "Command24", "cmdOpenPort", ""})
        QCOMPARE(findRequest(other), nullptr);
}

QTEST_APPLESS_MAIN(tst_RequestCatalogue)
#include "tst_requestcatalogue.moc"
