/*
 * Checks the Modbus TCP framing from both ends: building an ADU, cutting one off the front of a
 * byte stream, matching a reply to the request in flight, and telling an MBAP reply among bytes
 * read as RTU. Each test is a table of hex fixtures and a slot that runs once per row. The cut and
 * match tables belong together: the cut goes by the length field alone, and the match then holds
 * the PDU against the length its function code implies.
 */
#include "modbus/mbapcodec.h"

#include <QTest>

namespace {

ByteFrame bytes(const char* hexText) {
    // Empty text stands for an empty frame and never reaches the parser, so the "empty" row does
    // not depend on how that treats it.
    if (!*hexText)
        return {};
    auto frame = GetByteArrForHexString(hexText, " ");
    // qFatal ends the run, so a mistyped fixture cannot pass as some other frame.
    if (!frame)
        qFatal("bad fixture text: %s", hexText);
    return *frame;
}

QString hex(const ByteFrame& frame) {
    return QString::fromStdString(GetHEXString(frame));
}

} // namespace

// QTest stores column values in QVariant, so these types must be declared before addColumn and
// QFETCH use them.
Q_DECLARE_METATYPE(ByteFrame)
Q_DECLARE_METATYPE(MbapCut::Kind)
Q_DECLARE_METATYPE(MbapMatch)

class tst_MbapCodec : public QObject {
    Q_OBJECT

private slots:
    void build_data();
    void build();
    void cut_data();
    void cut();
    void match_data();
    void match();
    void looksLikeMbap_data();
    void looksLikeMbap();
};

void tst_MbapCodec::build_data() {
    QTest::addColumn<int>("transactionId");
    QTest::addColumn<int>("unitId");
    QTest::addColumn<ByteFrame>("pdu");
    QTest::addColumn<QString>("adu");

    // The length field counts the unit id and the PDU: 1 + 5 = 6.
    QTest::newRow("read two registers from 0x0028")
        << 1 << 1 << bytes("03 00 28 00 02") << "00 01 00 00 00 06 01 03 00 28 00 02";
    // The id has its high bit set and two different bytes, so a sign extension or a swapped byte
    // order would show.
    QTest::newRow("write offset, high transaction id")
        << 0xBEEF << 17 << bytes("06 01 F4 00 7F") << "BE EF 00 00 00 06 11 06 01 F4 00 7F";
    // Gives length 2, the least that cutMbapAdu takes; length 1 is Bad in the table below.
    QTest::newRow("one-byte PDU") << 0 << 0xFF << bytes("07") << "00 00 00 00 00 02 FF 07";
}

void tst_MbapCodec::build() {
    QFETCH(int, transactionId);
    QFETCH(int, unitId);
    QFETCH(ByteFrame, pdu);
    QFETCH(QString, adu);
    const ByteFrame built = buildMbapAdu(std::uint16_t(transactionId), std::uint8_t(unitId), pdu);
    // The text fixes the bytes on the wire; the round trip below would also pass if builder and
    // cutter shared the same mistake.
    QCOMPARE(hex(built), adu);
    // What is built cuts back to the same fields.
    const MbapCut cut = cutMbapAdu(built);
    QCOMPARE(cut.kind, MbapCut::Kind::Adu);
    QCOMPARE(cut.size, built.size());
    QCOMPARE(int(cut.adu.transactionId), transactionId);
    QCOMPARE(int(cut.adu.unitId), unitId);
    QCOMPARE(hex(cut.adu.pdu), hex(pdu));
}

void tst_MbapCodec::cut_data() {
    QTest::addColumn<ByteFrame>("stream");
    QTest::addColumn<MbapCut::Kind>("kind");
    // Bytes to take off the stream, which is 6 + the length field for an ADU (6 + 7 = 13 in the
    // first row) and 0 for the other kinds.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("unitId");
    QTest::addColumn<QString>("pdu");
    // Part of the reason expected with Bad; left empty for the other kinds, where it is not
    // compared.
    QTest::addColumn<QString>("why");

    using K = MbapCut::Kind;
    QTest::newRow("read reply") << bytes("00 07 00 00 00 07 01 03 04 00 FD 00 F8") << K::Adu << 13
                                << 1 << "03 04 00 FD 00 F8"
                                << "";
    QTest::newRow("exception reply")
        << bytes("00 07 00 00 00 03 02 83 02") << K::Adu << 9 << 2 << "83 02"
        << "";
    QTest::newRow("gateway exception 0x0B")
        << bytes("12 34 00 00 00 03 05 83 0B") << K::Adu << 9 << 5 << "83 0B"
        << "";
    // Length 3 ends the ADU at byte 9 of 12; the three bytes left are the start of the next
    // header.
    QTest::newRow("next ADU behind it stays in the stream")
        << bytes("00 01 00 00 00 03 01 83 02 00 02 00") << K::Adu << 9 << 1 << "83 02"
        << "";
    // The cut does not look into the PDU, so the extra byte comes along. The match table has this
    // same PDU, 83 02 00, as a LengthMismatch.
    QTest::newRow("length one past the PDU takes the byte after")
        << bytes("00 01 00 00 00 04 01 83 02 00") << K::Adu << 10 << 1 << "83 02 00"
        << "";
    QTest::newRow("empty") << bytes("") << K::Incomplete << 0 << 0 << ""
                           << "";
    QTest::newRow("header not yet whole")
        << bytes("00 01 00 00 00") << K::Incomplete << 0 << 0 << ""
        << "";
    // Length 7 asks for 13 bytes and 10 are there, so nothing is taken until the rest arrives.
    QTest::newRow("PDU not yet whole")
        << bytes("00 01 00 00 00 07 01 03 04 00") << K::Incomplete << 0 << 0 << ""
        << "";
    QTest::newRow("protocol id 1") << bytes("00 01 00 01 00 03 01 83 02") << K::Bad << 0 << 0 << ""
                                   << "protocol id";
    QTest::newRow("protocol id 0x0300 (RTU bytes)")
        << bytes("01 03 03 00 01 02") << K::Bad << 0 << 0 << ""
        << "protocol id";
    // Six bytes are enough to judge the length: the answer is Bad at once, not Incomplete for want
    // of a unit id.
    QTest::newRow("length 0") << bytes("00 01 00 00 00 00") << K::Bad << 0 << 0 << ""
                              << "length";
    QTest::newRow("length 1: a unit id and no function")
        << bytes("00 01 00 00 00 01 01") << K::Bad << 0 << 0 << ""
        << "length";
    // 255 less the unit id leaves a PDU of 254, one more than the longest of 253. Calling it
    // Incomplete would leave the reader waiting for bytes that may never come.
    QTest::newRow("length 255: beyond a PDU")
        << bytes("00 01 00 00 00 FF 01") << K::Bad << 0 << 0 << ""
        << "length";
    QTest::newRow("length 0xFFFF") << bytes("00 01 00 00 FF FF") << K::Bad << 0 << 0 << ""
                                   << "length";
}

void tst_MbapCodec::cut() {
    QFETCH(ByteFrame, stream);
    QFETCH(MbapCut::Kind, kind);
    QFETCH(int, size);
    QFETCH(int, unitId);
    QFETCH(QString, pdu);
    QFETCH(QString, why);
    const MbapCut cut = cutMbapAdu(stream);
    QCOMPARE(cut.kind, kind);
    // Compared for every kind, so Incomplete and Bad must both report size 0.
    QCOMPARE(int(cut.size), size);
    // The fields of adu count only when an ADU was cut; the other rows hold fillers for them.
    if (kind == MbapCut::Kind::Adu) {
        QCOMPARE(int(cut.adu.unitId), unitId);
        QCOMPARE(hex(cut.adu.pdu), pdu);
    }
    if (kind == MbapCut::Kind::Bad)
        QVERIFY2(QString(cut.why).contains(why), cut.why);
}

void tst_MbapCodec::match_data() {
    QTest::addColumn<int>("replyTransaction");
    QTest::addColumn<int>("replyUnit");
    QTest::addColumn<ByteFrame>("pdu");
    QTest::addColumn<MbapMatch>("expected");

    // The request in flight is transaction 0x0102 to unit 7.
    const ByteFrame exception = bytes("83 02");
    QTest::newRow("exception answers") << 0x0102 << 7 << exception << MbapMatch::Answers;
    QTest::newRow("read answers") << 0x0102 << 7 << bytes("03 04 00 FD 00 F8")
                                  << MbapMatch::Answers;
    QTest::newRow("write answers") << 0x0102 << 7 << bytes("06 01 F4 00 7F") << MbapMatch::Answers;
    // With no length known for function 0x2B there is nothing to hold the PDU against, so id and
    // unit decide.
    QTest::newRow("other function: length not known")
        << 0x0102 << 7 << bytes("2B 0E 01") << MbapMatch::Answers;
    QTest::newRow("earlier transaction") << 0x0101 << 7 << exception << MbapMatch::OtherTransaction;
    // Guards the byte order of the id: 0x0201 is not 0x0102.
    QTest::newRow("bytes of the id swapped")
        << 0x0201 << 7 << exception << MbapMatch::OtherTransaction;
    // Both differ, and the transaction is the one reported: it is judged before the unit.
    QTest::newRow("other transaction and unit")
        << 0x0103 << 8 << exception << MbapMatch::OtherTransaction;
    QTest::newRow("unit mismatch") << 0x0102 << 8 << exception << MbapMatch::OtherUnit;
    QTest::newRow("unit 0 is not unit 7") << 0x0102 << 0 << exception << MbapMatch::OtherUnit;
    // Byte count 4 makes a PDU of 2 + 4 = 6 bytes, but only 5 are here.
    QTest::newRow("read shorter than its byte count")
        << 0x0102 << 7 << bytes("03 04 00 FD 00") << MbapMatch::LengthMismatch;
    QTest::newRow("read longer than its byte count")
        << 0x0102 << 7 << bytes("03 02 00 FD 00") << MbapMatch::LengthMismatch;
    // Without the byte count the expected length cannot be told, so this passes as an answer; code
    // that reads the registers must still check the size.
    QTest::newRow("read without byte count") << 0x0102 << 7 << bytes("03") << MbapMatch::Answers;
    QTest::newRow("exception with a byte more")
        << 0x0102 << 7 << bytes("83 02 00") << MbapMatch::LengthMismatch;
    QTest::newRow("exception without its code")
        << 0x0102 << 7 << bytes("83") << MbapMatch::LengthMismatch;
    // A write reply is 5 bytes: function, two of address, two of value. Here the last is gone.
    QTest::newRow("write short of its value")
        << 0x0102 << 7 << bytes("06 01 F4 00") << MbapMatch::LengthMismatch;
}

void tst_MbapCodec::match() {
    QFETCH(int, replyTransaction);
    QFETCH(int, replyUnit);
    QFETCH(ByteFrame, pdu);
    QFETCH(MbapMatch, expected);
    const MbapAdu reply{std::uint16_t(replyTransaction), std::uint8_t(replyUnit), pdu};
    QCOMPARE(matchMbapReply(reply, 0x0102, 7), expected);
}

void tst_MbapCodec::looksLikeMbap_data() {
    QTest::addColumn<ByteFrame>("bytes");
    QTest::addColumn<bool>("expected");

    // An MBAP server answering the RTU request 01 03 00 00 00 02 C4 0B echoes 01 03 as the
    // transaction id; the master cuts the reply at the length an RTU reply would have.
    QTest::newRow("exception reply to RTU bytes") << bytes("01 03 00 00 00 03 C4 8B 01") << true;
    // Length 7 promises 13 bytes and 7 are here. Fewer bytes than promised are accepted, while the
    // row with more than promised is refused.
    QTest::newRow("cut short at the RTU length") << bytes("01 03 00 00 00 07 01") << true;
    // Bytes 2 and 3 are 04 00, where MBAP has a protocol id of 0.
    QTest::newRow("RTU read reply, bad CRC") << bytes("01 03 04 00 FD 00 F8 00 00") << false;
    QTest::newRow("RTU exception reply") << bytes("01 83 02 C0 F1") << false;
    QTest::newRow("protocol id not 0") << bytes("01 03 00 01 00 03 C4 8B 01") << false;
    QTest::newRow("more bytes than the length") << bytes("01 03 00 00 00 03 C4 8B 01 00") << false;
    // The length fits the 8 bytes exactly, but leaves only a unit id and a function code, and a
    // reply carries at least one byte more.
    QTest::newRow("length 2 is no reply") << bytes("01 03 00 00 00 02 C4 8B") << false;
    QTest::newRow("too short for a header") << bytes("01 03 00 00 00 03") << false;
}

void tst_MbapCodec::looksLikeMbap() {
    QFETCH(ByteFrame, bytes);
    QFETCH(bool, expected);
    // The leading :: is needed: inside the class the plain name finds this slot, not the function
    // under test.
    QCOMPARE(::looksLikeMbap(bytes), expected);
}

QTEST_APPLESS_MAIN(tst_MbapCodec)
#include "tst_mbapcodec.moc"
