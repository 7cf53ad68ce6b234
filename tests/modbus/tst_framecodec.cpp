/*
 * Checks the frame helpers as plain functions: CRC calculation and check, bytes to hex text and
 * back, lists of decimal numbers, and requests completed with their CRC. Tables of rows feed a
 * short test function each, with accepted and malformed input kept in separate tables for the two
 * parsers. Fixtures are written as hex text and go through GetByteArrForHexString, itself under
 * test here, so a fault there shows up in the CRC tests too. The last test compares the CRC of
 * random frames with pymodbus in a Python process.
 */
#include "modbus/framecodec.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Turns space-separated hex text into a frame. Malformed text stops the program at once, since a
// wrong fixture would make the results meaningless.
ByteFrame bytes(const char* hexText) {
    auto frame = GetByteArrForHexString(hexText, " ");
    if (!frame)
        qFatal("bad fixture text: %s", hexText);
    return *frame;
}

using LongList = std::vector<std::int32_t>;

} // namespace

Q_DECLARE_METATYPE(ByteFrame)
Q_DECLARE_METATYPE(LongList)

class tst_FrameCodec : public QObject {
    Q_OBJECT

private slots:
    void getCRC_data();
    void getCRC();
    void checkCRC_data();
    void checkCRC();
    void checkCRCRejectsEveryBitFlip_data();
    void checkCRCRejectsEveryBitFlip();
    void getHEXString_data();
    void getHEXString();
    void hexTextToBytes_data();
    void hexTextToBytes();
    void malformedHexText_data();
    void malformedHexText();
    void initArrLong_data();
    void initArrLong();
    void malformedLongList_data();
    void malformedLongList();
    void completeRequest_data();
    void completeRequest();
    void crcAgreesWithPymodbus();
};

void tst_FrameCodec::getCRC_data() {
    QTest::addColumn<ByteFrame>("data");
    QTest::addColumn<int>("nums");
    QTest::addColumn<int>("crcL");
    QTest::addColumn<int>("crcH");

    // The CRC of these six bytes is 0x1884; its low byte 84 goes on the line first, then 18.
    QTest::newRow("probe") << bytes("00 03 00 00 00 05") << 6 << 0x84 << 0x18;
    // Running the CRC on over a frame's own CRC bytes, low byte first, always ends in 0.
    QTest::newRow("complete frame gives zero") << bytes("00 03 00 00 00 05 84 18") << 8 << 0 << 0;
    // nums bounds the calculation: AA BB lie behind the sixth byte and change nothing.
    QTest::newRow("leading bytes only") << bytes("00 03 00 00 00 05 AA BB") << 6 << 0x84 << 0x18;
    // With no byte to process the CRC keeps its start value FF FF; a negative count is treated the
    // same way.
    QTest::newRow("nums 0") << bytes("00 03") << 0 << 0xFF << 0xFF;
    QTest::newRow("nums negative") << bytes("00 03") << -5 << 0xFF << 0xFF;
    QTest::newRow("empty array") << ByteFrame{} << 0 << 0xFF << 0xFF;
    QTest::newRow("single byte") << bytes("01") << 1 << 0x7E << 0x80;
    // Past the array's end only the bytes that exist are read.
    QTest::newRow("nums past the end") << bytes("00 03 00 00 00 05") << 300 << 0x84 << 0x18;
}

void tst_FrameCodec::getCRC() {
    QFETCH(ByteFrame, data);
    QFETCH(int, nums);
    QFETCH(int, crcL);
    QFETCH(int, crcH);
    // 0x55 is no row's expected value, so an output that GetCRC left unwritten is noticed.
    std::uint8_t low = 0x55;
    std::uint8_t high = 0x55;
    // The rows hold nums as an int for the table's sake; GetCRC takes 16 bits, and each value used
    // here fits.
    GetCRC(data, static_cast<std::int16_t>(nums), low, high);
    QCOMPARE(int(low), crcL);
    QCOMPARE(int(high), crcH);
}

void tst_FrameCodec::checkCRC_data() {
    QTest::addColumn<ByteFrame>("data");
    QTest::addColumn<int>("nums");
    QTest::addColumn<bool>("valid");

    QTest::newRow("probe") << bytes("00 03 00 00 00 05 84 18") << 8 << true;
    QTest::newRow("CRC bytes swapped") << bytes("00 03 00 00 00 05 18 84") << 8 << false;
    QTest::newRow("bytes past nums ignored") << bytes("00 03 00 00 00 05 84 18 FF 00") << 8 << true;
    // With 7 the last two bytes counted are 05 84, which are then taken for the CRC of the five
    // before them and do not match.
    QTest::newRow("nums short of frame") << bytes("00 03 00 00 00 05 84 18") << 7 << false;
    // Three bytes are the shortest frame accepted: one byte of content and its CRC.
    QTest::newRow("nums 3, CRC of first byte") << bytes("01 7E 80") << 3 << true;
    QTest::newRow("nums 3, wrong order") << bytes("01 80 7E") << 3 << false;
    // CRC of no byte is FF FF: two bytes FF FF are still no frame.
    QTest::newRow("nums 2") << bytes("FF FF") << 2 << false;
    QTest::newRow("nums 1") << bytes("FF") << 1 << false;
    QTest::newRow("nums 0") << ByteFrame{} << 0 << false;
    QTest::newRow("nums negative") << bytes("00 03 00 00 00 05 84 18") << -1 << false;
    // CheckCRC refuses a count beyond the array, whereas GetCRC above makes do with the bytes that
    // exist.
    QTest::newRow("nums past the end") << bytes("00 03 00 00 00 05 84 18") << 9 << false;
}

void tst_FrameCodec::checkCRC() {
    QFETCH(ByteFrame, data);
    QFETCH(int, nums);
    QFETCH(bool, valid);
    QCOMPARE(CheckCRC(data, static_cast<std::int16_t>(nums)), valid);
}

void tst_FrameCodec::checkCRCRejectsEveryBitFlip_data() {
    QTest::addColumn<int>("bit");
    // One row for each of the 64 bits of the 8-byte frame, its two CRC bytes included.
    for (int bit = 0; bit < 64; ++bit)
        QTest::addRow("byte %d bit %d", bit / 8, bit % 8) << bit;
}

void tst_FrameCodec::checkCRCRejectsEveryBitFlip() {
    QFETCH(int, bit);
    ByteFrame probe = bytes("00 03 00 00 00 05 84 18");
    // The untouched frame has to pass first, so that the refusal below can only come from the
    // flipped bit.
    QVERIFY(CheckCRC(probe, 8));
    // Bit 13, for example, is byte 1 and bit 5: the mask 0x20 turns 03 into 23.
    probe[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    QVERIFY(!CheckCRC(probe, 8));
}

void tst_FrameCodec::getHEXString_data() {
    QTest::addColumn<ByteFrame>("data");
    QTest::addColumn<QString>("text");

    // Two capital digits a byte, with a space between bytes and none at the end; 10 becomes 0A.
    QTest::newRow("0 3 10 255") << ByteFrame{0, 3, 10, 255} << "00 03 0A FF";
    QTest::newRow("0 10 255") << ByteFrame{0, 10, 255} << "00 0A FF";
    QTest::newRow("single byte") << ByteFrame{5} << "05";
    QTest::newRow("empty") << ByteFrame{} << "";
    QTest::newRow("every digit") << ByteFrame{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}
                                 << "01 23 45 67 89 AB CD EF";
}

void tst_FrameCodec::getHEXString() {
    QFETCH(ByteFrame, data);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(GetHEXString(data)), text);
}

void tst_FrameCodec::hexTextToBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<ByteFrame>("data");
    QTest::addColumn<QString>("hexText");

    // Spaces around the whole text are dropped even when the delimiter is a space itself, so they
    // make no empty items.
    QTest::newRow("spaces at the ends, lower case, one digit")
        << " 00 03 0a 5 "
        << " " << ByteFrame{0x00, 0x03, 0x0A, 0x05} << "00 03 0A 05";
    QTest::newRow("several spaces at the ends") << "   ff   "
                                                << " " << ByteFrame{0xFF} << "FF";
    // The value of an item is limited to FF, not its number of digits: 0000ff is one byte.
    QTest::newRow("leading zeros") << "000A 0000ff"
                                   << " " << ByteFrame{0x0A, 0xFF} << "0A FF";
    QTest::newRow("mixed case") << "aB Cd"
                                << " " << ByteFrame{0xAB, 0xCD} << "AB CD";
    QTest::newRow("comma delimiter") << "01,10,FE"
                                     << "," << ByteFrame{0x01, 0x10, 0xFE} << "01 10 FE";
    // The delimiter is matched as a whole string, so the space after each comma belongs to it and
    // not to the item.
    QTest::newRow("two-character delimiter") << "01, 02, 03"
                                             << ", " << ByteFrame{0x01, 0x02, 0x03} << "01 02 03";
}

void tst_FrameCodec::hexTextToBytes() {
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(ByteFrame, data);
    QFETCH(QString, hexText);
    const auto parsed = GetByteArrForHexString(text.toStdString(), delimiter.toStdString());
    QVERIFY(parsed.has_value());
    QCOMPARE(*parsed, data);
    // Formatting the result again gives the normal form, not the input: "000A 0000ff" comes back
    // as "0A FF".
    QCOMPARE(QString::fromStdString(GetHEXString(*parsed)), hexText);
}

void tst_FrameCodec::malformedHexText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");

    QTest::newRow("empty") << ""
                           << " ";
    QTest::newRow("spaces only") << "    "
                                 << " ";
    // Only the ends of the text are trimmed. Inside it, two spaces enclose an empty item, and that
    // makes the whole text invalid.
    QTest::newRow("two delimiters in a row") << "00  03"
                                             << " ";
    QTest::newRow("empty item with comma") << "00,,03"
                                           << ",";
    QTest::newRow("trailing delimiter") << "00,03,"
                                        << ",";
    QTest::newRow("leading delimiter") << ",00"
                                       << ",";
    QTest::newRow("above FF") << "00 100"
                              << " ";
    // Four digits are fine in themselves, but 0x0100 is 256 and fits no byte.
    QTest::newRow("above FF after leading zeros") << "0100"
                                                  << " ";
    QTest::newRow("not hex") << "00 G1"
                             << " ";
    QTest::newRow("sign") << "-1"
                          << " ";
    QTest::newRow("hex prefix") << "0x05"
                                << " ";
    QTest::newRow("tab inside") << "00\t03"
                                << " ";
    // With "," as the delimiter the second item is " 03", and spaces within an item are not
    // skipped.
    QTest::newRow("space in item") << "00, 03"
                                   << ",";
    QTest::newRow("empty delimiter") << "00 03"
                                     << "";
    // The value is again 0x100: a long row of zeros must neither hide the excess nor be cut off.
    QTest::newRow("long digit run") << "0000000000000000000000000000000000000100"
                                    << " ";
}

void tst_FrameCodec::malformedHexText() {
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QVERIFY(!GetByteArrForHexString(text.toStdString(), delimiter.toStdString()).has_value());
}

void tst_FrameCodec::initArrLong_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<LongList>("values");

    QTest::newRow("line speeds") << "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200"
                                 << LongList{300,   600,   1200,  2400,  4800,  9600,
                                             19200, 38400, 56000, 57600, 115200};
    QTest::newRow("single") << "7" << LongList{7};
    // The lowest value is written as a subtraction because 2147483648 does not fit an int, so its
    // negative as a literal would have a wider type and be refused in the braces.
    QTest::newRow("limits") << "2147483647,-2147483648" << LongList{2147483647, -2147483647 - 1};
    QTest::newRow("signs and leading zeros") << "+12,-0,007" << LongList{12, 0, 7};
}

void tst_FrameCodec::initArrLong() {
    QFETCH(QString, text);
    QFETCH(LongList, values);
    const auto parsed = initArr_Long(text.toStdString());
    QVERIFY(parsed.has_value());
    QCOMPARE(*parsed, values);
}

void tst_FrameCodec::malformedLongList_data() {
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("empty item") << "300,,600";
    QTest::newRow("trailing comma") << "300,";
    // One above the highest 32-bit value; the next row is one below the lowest.
    QTest::newRow("overflow") << "2147483648";
    QTest::newRow("underflow") << "-2147483649";
    // Too large even for 64 bits. A good first item does not save the list: there is no partial
    // result.
    QTest::newRow("far overflow") << "300,99999999999999999999";
    QTest::newRow("letters after digits") << "12a";
    QTest::newRow("hex") << "0x10";
    QTest::newRow("decimal point") << "1.5";
    QTest::newRow("space in item") << "300, 600";
    QTest::newRow("sign alone") << "-";
    QTest::newRow("two signs") << "+-5";
}

void tst_FrameCodec::malformedLongList() {
    QFETCH(QString, text);
    QVERIFY(!initArr_Long(text.toStdString()).has_value());
}

void tst_FrameCodec::completeRequest_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("frame");

    QTest::newRow("probe") << "00 03 00 00 00 05"
                           << "00 03 00 00 00 05 84 18";
    // This and the next row differ in the station byte alone, which is enough to change the CRC
    // from 04 02 to 05 D3.
    QTest::newRow("read CH1, station 1") << "01 03 00 28 00 01"
                                         << "01 03 00 28 00 01 04 02";
    QTest::newRow("read CH1, station 0") << "00 03 00 28 00 01"
                                         << "00 03 00 28 00 01 05 D3";
    QTest::newRow("setting mode") << "01 06 01 0A 00 01"
                                  << "01 06 01 0A 00 01 69 F4";
    // 300 is 0x012C, sent with the high byte first, unlike the CRC behind it.
    QTest::newRow("station address 300") << "01 06 00 01 01 2C"
                                         << "01 06 00 01 01 2C D8 47";
    QTest::newRow("line speed index 5") << "01 06 00 03 00 05"
                                        << "01 06 00 03 00 05 B9 C9";
    // Offsets are sent in tenths as 16-bit two's complement: -0.5 is -5, which is FF FB.
    QTest::newRow("offset CH1 -0.5") << "01 06 01 F4 FF FB"
                                     << "01 06 01 F4 FF FB C9 B7";
    // Function 10 (hex) writes several registers: start 01F4, count 2, 4 bytes of data, then 15
    // (000F) and -5 (FFFB).
    QTest::newRow("offsets 1.5 and -0.5") << "01 10 01 F4 00 02 04 00 0F FF FB"
                                          << "01 10 01 F4 00 02 04 00 0F FF FB C0 F8";
    QTest::newRow("sensor types J and R") << "01 10 02 58 00 02 04 00 01 00 02"
                                          << "01 10 02 58 00 02 04 00 01 00 02 3E 54";
}

void tst_FrameCodec::completeRequest() {
    QFETCH(QString, request);
    QFETCH(QString, frame);
    // The leading :: is needed, as the test function of the same name hides the free function
    // inside the class.
    const auto completed = ::completeRequest(request.toStdString());
    QVERIFY(completed.has_value());
    QCOMPARE(QString::fromStdString(GetHEXString(*completed)), frame);
    QVERIFY(CheckCRC(*completed, static_cast<std::int16_t>(completed->size())));
}

// CRCs of random frames against Debian's pymodbus, an implementation we did not write.
// computeCRC gives the first CRC byte on the line (our crcL) as its high byte.
void tst_FrameCodec::crcAgreesWithPymodbus() {
    constexpr int frameCount = 250;
    // The frames differ from run to run; the seed goes into the failure message so that a failing
    // set can be made again.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    std::vector<ByteFrame> frames;
    QByteArray input;
    for (int i = 0; i < frameCount; ++i) {
        // Lengths from 1 to 255 bytes, so no frame is empty and each length fits the 16-bit count
        // of GetCRC.
        ByteFrame frame(1 + random.bounded(255));
        for (auto& byte : frame)
            byte = static_cast<std::uint8_t>(random.bounded(256));
        // One frame a line; Python's bytes.fromhex skips the spaces and the line end.
        input += QByteArray::fromStdString(GetHEXString(frame)) + '\n';
        frames.push_back(std::move(frame));
    }

    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c", "import sys\n"
                        "from pymodbus.utilities import computeCRC\n"
                        "for line in sys.stdin:\n"
                        "    print('%04X' % computeCRC(bytes.fromhex(line)))\n"});
    // Without that Python the test fails; it does not skip.
    QVERIFY2(python.waitForStarted(), "Debian's /usr/bin/python3 is needed");
    python.write(input);
    // The script reads its input to the end, so it would not finish while this channel stayed
    // open.
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0,
             python.readAllStandardError().constData());
    // Trimming takes off the last line end, which would otherwise give an empty line too many in
    // the count below.
    const QList<QByteArray> lines = python.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), frameCount);

    for (int i = 0; i < frameCount; ++i) {
        bool ok = false;
        const unsigned theirs = lines[i].trimmed().toUInt(&ok, 16);
        QVERIFY(ok);
        std::uint8_t crcL = 0;
        std::uint8_t crcH = 0;
        GetCRC(frames[i], static_cast<std::int16_t>(frames[i].size()), crcL, crcH);
        // For the frame 00 03 00 00 00 05 pymodbus would give 0x8418: 84 is compared with crcL and
        // 18 with crcH.
        QVERIFY2(crcL == (theirs >> 8) && crcH == (theirs & 0xFF),
                 qPrintable(QStringLiteral("seed %1, frame %2")
                                .arg(seed)
                                .arg(QString::fromStdString(GetHEXString(frames[i])))));
    }
}

// Runs without an application object: QProcess is used only through its blocking wait functions,
// which need no event loop.
QTEST_APPLESS_MAIN(tst_FrameCodec)
#include "tst_framecodec.moc"
