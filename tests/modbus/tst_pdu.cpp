// The PDU, its reply length, and the RTU frame around it.
#include "modbus/pdu.h"
#include "modbus/rtuadu.h"

#include <QTest>

namespace {

ByteFrame bytes(const char* hexText) {
    if (!*hexText)
        return {};
    // value() throws on text that does not parse, so a bad fixture cannot go on as an empty frame.
    return GetByteArrForHexString(hexText, " ").value();
}

QString hex(const ByteFrame& frame) {
    return QString::fromStdString(GetHEXString(frame));
}

} // namespace

Q_DECLARE_METATYPE(Pdu)

class tst_Pdu : public QObject {
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void replyLengthFromHead_data();
    void replyLengthFromHead();
    void parseFrame_data();
    void parseFrame();
    void fromBytesBounds();
};

// Frames as the module's documentation gives them, CRC included.
void tst_Pdu::requests_data() {
    QTest::addColumn<Pdu>("pdu");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("frame");
    // Counted in PDU bytes, without address and CRC: a read of 2 registers is answered by
    // function, byte count and 2 * 2 data bytes, 6 in all.
    QTest::addColumn<int>("replyLength"); // -1: not told by the request

    const std::uint16_t offsets[] = {0x000F, 0xFFFB};
    QTest::newRow("read both temperatures")
        << Pdu::readRegisters(0x0028, 2) << 1 << "01 03 00 28 00 02 44 03" << 6;
    QTest::newRow("search probe to address 0")
        << Pdu::readRegisters(0x0000, 5) << 0 << "00 03 00 00 00 05 84 18" << 12;
    QTest::newRow("setting mode") << Pdu::writeRegister(0x010A, 1) << 1 << "01 06 01 0A 00 01 69 F4"
                                  << 5;
    QTest::newRow("write both offsets") << Pdu::writeRegisters(0x01F4, offsets) << 1
                                        << "01 10 01 F4 00 02 04 00 0F FF FB C0 F8" << 5;
    // The quantity field is 9, and nine bits take two data bytes: 1 + 1 + 2 = 4.
    QTest::newRow("read 8 coils") << Pdu{0x01, bytes("00 00 00 09")} << 1
                                  << hex(rtuFrame(1, Pdu{0x01, bytes("00 00 00 09")})) << 4;
    // 128 registers are 256 data bytes, more than the one-byte count can say, so no length is
    // given. The expected frame comes from rtuFrame itself; this row is about the length.
    QTest::newRow("read of 128 registers overflows its byte count")
        << Pdu::readRegisters(0, 128) << 1 << hex(rtuFrame(1, Pdu::readRegisters(0, 128))) << -1;
    QTest::newRow("other function") << Pdu{0x2B, bytes("0E 01 00")} << 1
                                    << hex(rtuFrame(1, Pdu{0x2B, bytes("0E 01 00")})) << -1;
}

void tst_Pdu::requests() {
    QFETCH(Pdu, pdu);
    QFETCH(int, address);
    QFETCH(QString, frame);
    QFETCH(int, replyLength);
    const ByteFrame built = rtuFrame(std::uint8_t(address), pdu);
    QCOMPARE(hex(built), frame);
    QVERIFY(CheckCRC(built, std::int16_t(built.size())));
    const auto length = pdu.replyLength();
    QCOMPARE(length ? int(*length) : -1, replyLength);
    // The frame parses back to the same address and PDU.
    const auto parsed = parseRtuFrame(built);
    // Must come before std::get, which throws if the variant holds the error text instead.
    QVERIFY(std::holds_alternative<RtuAdu>(parsed));
    QCOMPARE(int(std::get<RtuAdu>(parsed).address), address);
    QCOMPARE(std::get<RtuAdu>(parsed).pdu, pdu);
}

void tst_Pdu::replyLengthFromHead_data() {
    QTest::addColumn<QString>("head"); // an RTU reply's first bytes
    // The whole frame is always 3 bytes longer than the PDU: the address before it and two CRC
    // bytes behind.
    QTest::addColumn<int>("pduLength");
    QTest::addColumn<int>("frameLength");

    QTest::newRow("read reply") << "01 03 02" << 4 << 7;
    QTest::newRow("read reply without registers") << "01 03 00" << 2 << 5;
    // 2 + 255 = 257, although fromBytes() takes no more than 253 and parseRtuFrame() refuses 257
    // bytes. The length told from the head is not capped, so it does not prove that the frame will
    // be accepted.
    QTest::newRow("longest read reply") << "01 03 FF" << 257 << 260;
    QTest::newRow("read of input registers") << "01 04 04" << 6 << 9;
    // No length yet, rather than a guess: the count is the next byte to arrive.
    QTest::newRow("read without its count") << "01 03" << -1 << -1;
    QTest::newRow("exception") << "01 83" << 2 << 5;
    // 0xAB is 0x2B with the high bit set. That bit alone fixes the length at 2, even for a
    // function whose normal reply length is unknown.
    QTest::newRow("exception to any function") << "01 AB" << 2 << 5;
    QTest::newRow("write echo 06") << "01 06" << 5 << 8;
    QTest::newRow("write echo 16") << "01 10" << 5 << 8;
    QTest::newRow("write of a coil") << "01 05" << 5 << 8;
    QTest::newRow("other function") << "01 2B 0E" << -1 << -1;
    QTest::newRow("address alone") << "01" << -1 << -1;
    QTest::newRow("nothing") << "" << -1 << -1;
}

void tst_Pdu::replyLengthFromHead() {
    QFETCH(QString, head);
    QFETCH(int, pduLength);
    QFETCH(int, frameLength);
    const ByteFrame frame = bytes(head.toLatin1().constData());
    // The 1 is where the PDU starts, just past the RTU address. In the last row the frame is empty
    // and this offset lies beyond its end, which must give no length.
    const auto pdu = replyPduLength(frame, 1);
    QCOMPARE(pdu ? int(*pdu) : -1, pduLength);
    const auto whole = rtuReplyLength(frame);
    QCOMPARE(whole ? int(*whole) : -1, frameLength);
}

void tst_Pdu::parseFrame_data() {
    QTest::addColumn<ByteFrame>("frame");
    QTest::addColumn<QString>("pdu"); // empty: none
    QTest::addColumn<QString>("why");

    QTest::newRow("read reply") << bytes("01 03 02 00 FD 79 C5") << "03 02 00 FD"
                                << "";
    QTest::newRow("exception") << rtuFrame(1, Pdu{0x83, {0x02}}) << "83 02"
                               << "";
    // The good frame of the first row with the last CRC byte changed from C5 to C4.
    QTest::newRow("bad CRC") << bytes("01 03 02 00 FD 79 C4") << ""
                             << "bad CRC";
    // Address and CRC take all three bytes, which leaves no function code.
    QTest::newRow("three bytes") << bytes("01 83 02") << ""
                                 << "wrong length";
    QTest::newRow("nothing") << ByteFrame{} << ""
                             << "wrong length";
    // One more than the longest frame: 1 + 253 + 2 = 256. The reason must name the length, not the
    // CRC.
    QTest::newRow("257 bytes") << ByteFrame(257, 0x01) << ""
                               << "wrong length";
}

void tst_Pdu::parseFrame() {
    QFETCH(ByteFrame, frame);
    QFETCH(QString, pdu);
    QFETCH(QString, why);
    const auto parsed = parseRtuFrame(frame);
    // An empty expected PDU stands for a refusal, where the variant holds the reason as text.
    if (pdu.isEmpty()) {
        QVERIFY(std::holds_alternative<const char*>(parsed));
        QVERIFY(QString(std::get<const char*>(parsed)).contains(why));
    } else {
        QVERIFY(std::holds_alternative<RtuAdu>(parsed));
        QCOMPARE(hex(std::get<RtuAdu>(parsed).pdu.bytes()), pdu);
    }
}

void tst_Pdu::fromBytesBounds() {
    QCOMPARE(Pdu::fromBytes({}), std::nullopt);
    // A PDU holds 1 to 253 bytes; both sides of the upper bound are tried, and the empty one
    // above.
    QCOMPARE(Pdu::fromBytes(ByteFrame(254, 0x03)), std::nullopt);
    const auto longest = Pdu::fromBytes(ByteFrame(253, 0x03));
    QVERIFY(longest);
    QCOMPARE(longest->size(), std::size_t(253));
    QCOMPARE(longest->bytes(), ByteFrame(253, 0x03));
    // 0x86 is function 6 with the high bit set, which marks an exception; the code is the byte
    // after it.
    const Pdu exception{0x86, {0x03}};
    QVERIFY(exception.isException());
    QCOMPARE(int(exception.exceptionCode()), 3);
    QVERIFY(!Pdu::writeRegister(1, 2).isException());
}

// No application object is created; the tests call plain functions and need no event loop.
QTEST_APPLESS_MAIN(tst_Pdu)
#include "tst_pdu.moc"
