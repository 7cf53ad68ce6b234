/*
 * Hands request frames straight to a SimModule and checks the reply bytes, the registers held
 * afterwards and the line settings a reply is sent with, with no port or event loop between.
 * Frames are written as hex text: small helpers turn it into bytes, add the CRC where a row leaves
 * it out, and turn replies back into text so that a failure prints readable frames. Most tests are
 * tables whose rows run on a module of their own, so a row that needs earlier state has to write
 * it first. Faults are checked twice, as text that is accepted or refused and by their effect on
 * writes.
 */
#include "modbus/framebytes.h"
#include "sim/simmodule.h"

#include <QTest>

namespace {

// Takes the text as it stands and adds no CRC, which suits frames that carry their own and heads
// of unfinished ones. Blank text gives an empty frame without going through the parser.
ByteFrame bytes(const QString& hex) {
    if (hex.trimmed().isEmpty())
        return {};
    return GetByteArrForHexString(hex.toStdString(), " ").value();
}

// For text without a CRC: completeRequest() adds the two bytes, so a six-byte read or write
// becomes a frame of eight.
ByteFrame request(const QString& hex) {
    return completeRequest(hex.toStdString()).value();
}

// Works on its own copy, so the frame passed in keeps its length.
ByteFrame withCrc(ByteFrame frame) {
    appendCrc(frame);
    return frame;
}

QString hex(const ByteFrame& frame) {
    return QString::fromStdString(GetHEXString(frame));
}

// No parity given: the module then judges the master by its speed alone, as the "parity unseen"
// rows further down show.
const SimModule::Master at9600{9600, std::nullopt};

} // namespace

// Modules and faults are created inside the test functions, so nothing written in one row can
// reach the next and rows may be added or moved freely.
class TestSimModule : public QObject {
    Q_OBJECT
private slots:
    void requestsOfTheMap_data();
    void requestsOfTheMap();
    void badCrcIsIgnored();
    void probeReply();
    void settingsApplyFromTheNextRequest_data();
    void settingsApplyFromTheNextRequest();
    void answersOnlyAtItsOwnLine_data();
    void answersOnlyAtItsOwnLine();
    void requestLength_data();
    void requestLength();
    void faultSpecs_data();
    void faultSpecs();
    void refusedWrite_data();
    void refusedWrite();
};

// Each row goes to a fresh module (station address 1, random number 0x1234) at 9600 bit/s.
// `reply` is the expected reply without its CRC ("" for none); `reg` is read afterwards.
void TestSimModule::requestsOfTheMap_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");
    // Register read back after the exchange; -1 skips that check, and `after` then means nothing.
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("after");

    QTest::newRow("read station address") << "01 03 00 01 00 01"
                                          << "01 03 02 00 01" << -1 << 0;
    // The register holds an index, not a rate: 5 is 9600 bit/s.
    QTest::newRow("read line speed") << "01 03 00 03 00 01"
                                     << "01 03 02 00 05" << -1 << 0;
    QTest::newRow("read board temperature") << "01 03 00 05 00 01"
                                            << "01 03 02 01 2D" << -1 << 0;
    QTest::newRow("read stop bits") << "01 03 00 08 00 01"
                                    << "01 03 02 00 00" << -1 << 0;
    QTest::newRow("read parity") << "01 03 00 09 00 01"
                                 << "01 03 02 00 00" << -1 << 0;
    QTest::newRow("read random number") << "01 03 00 21 00 01"
                                        << "01 03 02 12 34" << -1 << 0;
    QTest::newRow("read channel 1") << "01 03 00 28 00 01"
                                    << "01 03 02 00 FD" << -1 << 0;
    QTest::newRow("read channel 2") << "01 03 00 29 00 01"
                                    << "01 03 02 00 F8" << -1 << 0;
    QTest::newRow("read both channels") << "01 03 00 28 00 02"
                                        << "01 03 04 00 FD 00 F8" << -1 << 0;
    QTest::newRow("read setting mode") << "01 03 01 0A 00 01"
                                       << "01 03 02 00 00" << -1 << 0;
    QTest::newRow("read both offsets") << "01 03 01 F4 00 02"
                                       << "01 03 04 00 00 00 00" << -1 << 0;
    QTest::newRow("read both types") << "01 03 02 58 00 02"
                                     << "01 03 04 00 00 00 00" << -1 << 0;
    // The module itself answers a broadcast, with address 00 kept in the reply.
    QTest::newRow("broadcast read") << "00 03 00 28 00 01"
                                    << "00 03 02 00 FD" << -1 << 0;
    // A request for another station meets silence, not an exception, since that station may answer
    // on the same line.
    QTest::newRow("another address") << "02 03 00 28 00 01"
                                     << "" << -1 << 0;
    QTest::newRow("highest address") << "F7 03 00 28 00 01"
                                     << "" << -1 << 0;

    QTest::newRow("read outside the map") << "01 03 00 06 00 01"
                                          << "01 83 02" << -1 << 0;
    // 0x0028 and 0x0029 exist but 0x002A does not, and one missing register refuses the whole
    // read.
    QTest::newRow("read running off the map") << "01 03 00 28 00 03"
                                              << "01 83 02" << -1 << 0;
    // 125 is still a permitted count, so this fails on the addresses (02), while 126 below fails
    // on the count (03).
    QTest::newRow("read 125 from 0") << "01 03 00 00 00 7D"
                                     << "01 83 02" << -1 << 0;
    QTest::newRow("read no register") << "01 03 00 28 00 00"
                                      << "01 83 03" << -1 << 0;
    QTest::newRow("read 126 registers") << "01 03 00 00 00 7E"
                                        << "01 83 03" << -1 << 0;
    // The second register would be 0x10000. The address must not wrap round to register 0, which
    // exists.
    QTest::newRow("read past FFFF") << "01 03 FF FF 00 02"
                                    << "01 83 02" << -1 << 0;
    // An exception repeats the function with its top bit set: 04 becomes 84, followed by the code.
    QTest::newRow("function 04") << "01 04 00 28 00 01"
                                 << "01 84 01" << -1 << 0;
    QTest::newRow("function 05") << "01 05 00 28 FF 00"
                                 << "01 85 01" << -1 << 0;
    QTest::newRow("function 03 too long") << "01 03 00 28 00 01 00"
                                          << "01 83 03" << -1 << 0;

    QTest::newRow("write station address") << "01 06 00 01 00 F7"
                                           << "01 06 00 01 00 F7" << 0x0001 << 247;
    // 0 is the broadcast address, so no station may take it; 247 above is the highest accepted.
    QTest::newRow("station address 0") << "01 06 00 01 00 00"
                                       << "01 86 03" << 0x0001 << 1;
    QTest::newRow("station address 248") << "01 06 00 01 00 F8"
                                         << "01 86 03" << 0x0001 << 1;
    QTest::newRow("write line speed 115200") << "01 06 00 03 00 0B"
                                             << "01 06 00 03 00 0B" << 0x0003 << 11;
    // Index 8 is refused although 9 and 11 are valid, so a plain check for 0 to 11 would let it
    // through.
    QTest::newRow("line speed 43000") << "01 06 00 03 00 08"
                                      << "01 86 03" << 0x0003 << 5;
    QTest::newRow("line speed 12") << "01 06 00 03 00 0C"
                                   << "01 86 03" << 0x0003 << 5;
    QTest::newRow("line speed -1") << "01 06 00 03 FF FF"
                                   << "01 86 03" << 0x0003 << 5;
    QTest::newRow("write stop bits 2") << "01 06 00 08 00 02"
                                       << "01 06 00 08 00 02" << 0x0008 << 2;
    QTest::newRow("stop bits 3") << "01 06 00 08 00 03"
                                 << "01 86 03" << 0x0008 << 0;
    QTest::newRow("write parity even") << "01 06 00 09 00 02"
                                       << "01 06 00 09 00 02" << 0x0009 << 2;
    QTest::newRow("parity 3") << "01 06 00 09 00 03"
                              << "01 86 03" << 0x0009 << 0;
    QTest::newRow("write type N") << "01 06 02 59 00 07"
                                  << "01 06 02 59 00 07" << 0x0259 << 7;
    QTest::newRow("type 8") << "01 06 02 58 00 08"
                            << "01 86 03" << 0x0258 << 0;
    QTest::newRow("offset 12.7") << "01 06 01 F4 00 7F"
                                 << "01 06 01 F4 00 7F" << 0x01F4 << 0x7F;
    // Registers read back unsigned: -128 is expected as 0xFF80.
    QTest::newRow("offset -12.8") << "01 06 01 F5 FF 80"
                                  << "01 06 01 F5 FF 80" << 0x01F5 << 0xFF80;
    // 0x80 is 128, one past the highest offset of 127; the next row is -129, one below the lowest.
    QTest::newRow("offset 12.8") << "01 06 01 F4 00 80"
                                 << "01 86 03" << 0x01F4 << 0;
    QTest::newRow("offset -12.9") << "01 06 01 F4 FF 7F"
                                  << "01 86 03" << 0x01F4 << 0;
    QTest::newRow("enter setting mode") << "01 06 01 0A 00 01"
                                        << "01 06 01 0A 00 01" << 0x010A << 1;
    // Setting mode can be entered by writing 1, but a write of 0 is refused as a bad value.
    QTest::newRow("setting mode 0") << "01 06 01 0A 00 00"
                                    << "01 86 03" << 0x010A << 0;
    // A register that can be read but not written answers 02, as if it were missing, and keeps its
    // value.
    QTest::newRow("write board temperature") << "01 06 00 05 00 10"
                                             << "01 86 02" << 0x0005 << 301;
    QTest::newRow("write channel 1") << "01 06 00 28 00 10"
                                     << "01 86 02" << 0x0028 << 253;
    QTest::newRow("write outside the map") << "01 06 00 06 00 01"
                                           << "01 86 02" << -1 << 0;
    QTest::newRow("broadcast write") << "00 06 01 F4 00 05"
                                     << "00 06 01 F4 00 05" << 0x01F4 << 5;
    QTest::newRow("write to another address") << "05 06 01 F4 00 05"
                                              << "" << 0x01F4 << 0;

    // The reply to function 10 carries the start and the count but not the values. The second
    // value, FF FB, is -5.
    QTest::newRow("write both offsets") << "01 10 01 F4 00 02 04 00 0F FF FB"
                                        << "01 10 01 F4 00 02" << 0x01F5 << 0xFFFB;
    QTest::newRow("write both types") << "01 10 02 58 00 02 04 00 01 00 02"
                                      << "01 10 02 58 00 02" << 0x0258 << 1;
    // The first value is valid, yet register 0x0258 must stay 0: the values are checked before any
    // is stored.
    QTest::newRow("two types, second bad") << "01 10 02 58 00 02 04 00 01 00 09"
                                           << "01 90 03" << 0x0258 << 0;
    QTest::newRow("two offsets, second bad") << "01 10 01 F4 00 02 04 00 05 01 00"
                                             << "01 90 03" << 0x01F4 << 0;
    QTest::newRow("two registers, second off the map") << "01 10 01 F5 00 02 04 00 01 00 01"
                                                       << "01 90 02" << 0x01F5 << 0;
    // Two registers need four bytes. The frame does carry four, so it is the stated count of 3
    // that gets it refused.
    QTest::newRow("byte count wrong") << "01 10 01 F4 00 02 03 00 01 00 01"
                                      << "01 90 03" << 0x01F4 << 0;
    // The CRC fits the shortened frame, so the module hears it and answers 03 instead of ignoring
    // it.
    QTest::newRow("frame shorter than its count") << "01 10 01 F4 00 02 04 00 01"
                                                  << "01 90 03" << 0x01F4 << 0;
}

void TestSimModule::requestsOfTheMap() {
    QFETCH(QString, request);
    QFETCH(QString, reply);
    QFETCH(int, reg);
    QFETCH(int, after);

    SimModule module(0x1234);
    // The fetched string `request` hides the helper of that name, hence the `::`.
    const auto answer = module.receive(::request(request), at9600);
    if (reply.isEmpty()) {
        QVERIFY(!answer);
    } else {
        QVERIFY(answer);
        QCOMPARE(hex(answer->bytes), hex(withCrc(bytes(reply))));
        QCOMPARE(answer->answerMs, module.answerMs());
        // A split point at the very end means that the reply goes out in one piece.
        QCOMPARE(answer->splitAt, answer->bytes.size());
    }
    if (reg >= 0)
        QCOMPARE(int(module.readRegister(static_cast<std::uint16_t>(reg)).value()), after);
}

void TestSimModule::badCrcIsIgnored() {
    SimModule module(0);
    ByteFrame frame = request("01 06 01 F4 00 05");
    // Flips one bit of the CRC and leaves the rest a valid write, so an offset of 5 afterwards
    // would show that the check was passed over.
    frame.back() ^= 0x01;
    QVERIFY(!module.receive(frame, at9600));
    QCOMPARE(module.readRegister(SimModule::RegOffsetCh1).value(), 0);
    QCOMPARE(module.requestsHeard(), 0);
    // Two bytes are too short to be a request and must be turned away without reading past their
    // end.
    QVERIFY(!module.receive(bytes("01 03"), at9600));
}

// The search's probe, CRCs from an independent implementation.
void TestSimModule::probeReply() {
    SimModule module(0);
    // The frame already carries its CRC, so it goes through bytes(); request() is for text without
    // one.
    const auto answer = module.receive(bytes("00 03 00 00 00 05 84 18"), at9600);
    QVERIFY(answer);
    // Registers 0 to 4, ten data bytes (0A): register 1 is the station address 1, register 3 the
    // speed index 5, and the other three read 0.
    QCOMPARE(hex(answer->bytes), QString("00 03 0A 00 00 00 01 00 00 00 05 00 00 26 F6"));
    QVERIFY(CheckCRC(answer->bytes, 15));
}

// A write of the address or a line setting is answered at the old settings; the next
// request must meet the new ones.
void TestSimModule::settingsApplyFromTheNextRequest_data() {
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("next");
    QTest::addColumn<long>("oldBaud");
    QTest::addColumn<long>("newBaud");
    QTest::addColumn<int>("newParity");
    QTest::addColumn<int>("newStopBits");

    QTest::newRow("line speed 19200") << "01 06 00 03 00 06"
                                      << "01 03 00 28 00 01" << 9600L << 19200L << 0 << 0;
    // The broadcast goes to 00 and the next request to 01, although the module's address has not
    // changed.
    QTest::newRow("line speed 300 by broadcast") << "00 06 00 03 00 00"
                                                 << "01 03 00 28 00 01" << 9600L << 300L << 0 << 0;
    QTest::newRow("parity even") << "01 06 00 09 00 02"
                                 << "01 03 00 28 00 01" << 9600L << 9600L << 2 << 0;
    QTest::newRow("stop bits 2") << "01 06 00 08 00 02"
                                 << "01 03 00 28 00 01" << 9600L << 9600L << 0 << 2;
    QTest::newRow("station address 9") << "01 06 00 01 00 09"
                                       << "09 03 00 28 00 01" << 9600L << 9600L << 0 << 0;
}

void TestSimModule::settingsApplyFromTheNextRequest() {
    QFETCH(QString, write);
    QFETCH(QString, next);
    QFETCH(long, oldBaud);
    QFETCH(long, newBaud);
    QFETCH(int, newParity);
    QFETCH(int, newStopBits);

    SimModule module(0);
    const auto echo = module.receive(request(write), {oldBaud, 0});
    QVERIFY(echo);
    QCOMPARE(hex(echo->bytes), hex(request(write)));
    // The reply carries the line it is to be sent with, which must still be the old one or the
    // master could not read the echo.
    QCOMPARE(echo->line.baud(), oldBaud);
    QCOMPARE(echo->line.parity, 0);
    QCOMPARE(echo->line.stopBits, 0);

    // After a broadcast the two address bytes differ as well, so "00" is left out.
    const bool addressChanged = next.left(2) != write.left(2) && write.left(2) != "00";
    // A change of stop bits is not tried here: Master holds a speed and a parity but no stop bits,
    // so the module would still hear the old line.
    if (newBaud != oldBaud || newParity != 0)
        QVERIFY(!module.receive(request(next), {oldBaud, 0}));
    // Puts the old address in front of the next request: "09 03 00 28 00 01" becomes "01 03 00 28
    // 00 01". It is sent on the new line, so silence can come from the address alone.
    if (addressChanged)
        QVERIFY(!module.receive(request(write.left(2) + next.mid(2)), {newBaud, newParity}));
    const auto reply = module.receive(request(next), {newBaud, newParity});
    QVERIFY(reply);
    QCOMPARE(reply->line.baud(), newBaud);
    QCOMPARE(reply->line.parity, newParity);
    QCOMPARE(reply->line.stopBits, newStopBits);
}

void TestSimModule::answersOnlyAtItsOwnLine_data() {
    QTest::addColumn<int>("speedIndex");
    QTest::addColumn<int>("parity");
    QTest::addColumn<long>("masterBaud");
    QTest::addColumn<int>("masterParity"); // -1: not visible on this line
    QTest::addColumn<bool>("answered");

    QTest::newRow("9600 at 9600") << 5 << 0 << 9600L << 0 << true;
    QTest::newRow("9600 at 4800") << 5 << 0 << 4800L << 0 << false;
    QTest::newRow("9600 at 19200") << 5 << 0 << 19200L << 0 << false;
    QTest::newRow("300 at 300") << 0 << 0 << 300L << 0 << true;
    QTest::newRow("300 at 600") << 0 << 0 << 600L << 0 << false;
    QTest::newRow("56000 at 56000") << 9 << 0 << 56000L << 0 << true;
    // The two rates are less than 3 % apart, yet the module must not answer: speeds have to match
    // exactly.
    QTest::newRow("56000 at 57600") << 9 << 0 << 57600L << 0 << false;
    QTest::newRow("115200 at 115200") << 11 << 0 << 115200L << 0 << true;
    QTest::newRow("even at none") << 5 << 2 << 9600L << 0 << false;
    QTest::newRow("even at odd") << 5 << 2 << 9600L << 1 << false;
    QTest::newRow("even at even") << 5 << 2 << 9600L << 2 << true;
    QTest::newRow("even, parity unseen") << 5 << 2 << 9600L << -1 << true;
    // An unseen parity excuses the parity alone; the speed must still fit.
    QTest::newRow("other rate, parity unseen") << 5 << 2 << 2400L << -1 << false;
}

void TestSimModule::answersOnlyAtItsOwnLine() {
    QFETCH(int, speedIndex);
    QFETCH(int, parity);
    QFETCH(long, masterBaud);
    QFETCH(int, masterParity);
    QFETCH(bool, answered);

    SimModule module(0);
    // The order is speed index, stop bits, parity. A refused line would leave the module at its
    // defaults and the row without meaning, so the result is checked.
    QVERIFY(module.setLine({speedIndex, 0, parity}));
    const SimModule::Master master{masterBaud, masterParity < 0 ? std::nullopt
                                                                : std::optional<int>(masterParity)};
    // The search's probe again: being a broadcast, it leaves the line as the one reason for
    // silence.
    const auto reply = module.receive(bytes("00 03 00 00 00 05 84 18"), master);
    QCOMPARE(bool(reply), answered);
    if (reply)
        QCOMPARE(reply->bytes.size(), std::size_t(15));
}

void TestSimModule::requestLength_data() {
    QTest::addColumn<QString>("head");
    QTest::addColumn<int>("length"); // -1: not known yet

    QTest::newRow("one byte") << "01" << -1;
    QTest::newRow("read") << "01 03" << 8;
    QTest::newRow("write one") << "01 06 00" << 8;
    // Function 10 states its data length in the seventh byte, so six bytes do not settle it.
    QTest::newRow("write two, count not in") << "01 10 01 F4 00 02" << -1;
    // Seven bytes up to the count, the 4 it announces and 2 of CRC make 13.
    QTest::newRow("write two") << "01 10 01 F4 00 02 04" << 13;
    QTest::newRow("other function") << "01 2B 0E 01 00" << -1;
}

void TestSimModule::requestLength() {
    QFETCH(QString, head);
    QFETCH(int, length);
    const auto result = SimModule::requestLength(bytes(head));
    // An empty result stands for a length that cannot be told yet or at all; the table writes it
    // as -1.
    QCOMPARE(result ? int(*result) : -1, length);
}

void TestSimModule::faultSpecs_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("silent") << "silent" << true;
    QTest::newRow("silent with argument") << "silent:3" << false;
    QTest::newRow("exception default") << "exception" << true;
    QTest::newRow("exception 0") << "exception:0" << false;
    QTest::newRow("split without pause") << "split" << false;
    QTest::newRow("split 40") << "split:40" << true;
    QTest::newRow("split not a number") << "split:4x" << false;
    QTest::newRow("flood negative") << "flood:-1" << false;
    // 0 is a valid argument here but not for `exception`, so zero cannot be refused for all faults
    // alike.
    QTest::newRow("vanish 0") << "vanish:0" << true;
    QTest::newRow("slow empty") << "slow:" << false;
    QTest::newRow("unknown") << "noisy" << false;
    QTest::newRow("refuse-write") << "refuse-write:600" << true;
    QTest::newRow("refuse-write with code") << "refuse-write:600:2" << true;
    QTest::newRow("refuse-write without register") << "refuse-write" << false;
    // Registers are 16 bits wide, so 65535 is the last one and 65536 must not wrap to 0.
    QTest::newRow("refuse-write register too big") << "refuse-write:65536" << false;
    QTest::newRow("refuse-write code 0") << "refuse-write:600:0" << false;
    QTest::newRow("refuse-write code empty") << "refuse-write:600:" << false;
}

void TestSimModule::faultSpecs() {
    QFETCH(QString, fault);
    QFETCH(bool, accepted);
    SimFaults faults;
    // apply() returns an error text, or nothing when the fault was accepted, hence the negation.
    const auto error = faults.apply(fault.toStdString());
    QCOMPARE(!error, accepted);
    // The message must quote the whole text it was given, so that the user can see which fault was
    // refused.
    if (error)
        QVERIFY(error->find(fault.toStdString()) != std::string::npos);
}

// A module with `fault` (offset ch1 5 held from before); `reply` without its CRC, then the
// offset and both thermocouple types it holds.
void TestSimModule::refusedWrite_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QList<int>>("held");

    // 600 is 0x0258, the thermocouple type of channel 1. Without a code of its own the refusal is
    // exception 04.
    const QString typeCh1 = "refuse-write:600";
    QTest::newRow("write to it") << typeCh1 << "01 06 02 58 00 01"
                                 << "01 86 04" << QList<int>{5, 0, 0};
    QTest::newRow("own code") << "refuse-write:600:6"
                              << "01 06 02 58 00 01"
                              << "01 86 06" << QList<int>{5, 0, 0};
    QTest::newRow("write to the next register") << typeCh1 << "01 06 02 59 00 07"
                                                << "01 06 02 59 00 07" << QList<int>{5, 0, 7};
    QTest::newRow("write to another") << typeCh1 << "01 06 01 F4 00 0F"
                                      << "01 06 01 F4 00 0F" << QList<int>{15, 0, 0};
    // 601 is the second of the two registers written, and its refusal must also keep the first one
    // from changing.
    QTest::newRow("several over it, none written") << "refuse-write:601"
                                                   << "01 10 02 58 00 02 04 00 01 00 07"
                                                   << "01 90 04" << QList<int>{5, 0, 0};
    // 599 is 0x0257, just below the range written, so the write goes through.
    QTest::newRow("several beside it") << "refuse-write:599"
                                       << "01 10 02 58 00 02 04 00 01 00 07"
                                       << "01 10 02 58 00 02" << QList<int>{5, 1, 7};
    QTest::newRow("still read") << typeCh1 << "01 03 02 58 00 02"
                                << "01 03 04 00 00 00 00" << QList<int>{5, 0, 0};
}

void TestSimModule::refusedWrite() {
    QFETCH(QString, fault);
    QFETCH(QString, request);
    QFETCH(QString, reply);
    QFETCH(QList<int>, held);

    SimModule module(0x1234);
    // Comes before the fault is set, so the 5 shows that a refused write leaves earlier values
    // alone.
    QVERIFY(module.receive(::request("01 06 01 F4 00 05"), at9600));
    QVERIFY(!module.faults().apply(fault.toStdString()));
    const auto answer = module.receive(::request(request), at9600);
    QVERIFY(answer);
    QCOMPARE(hex(answer->bytes), hex(withCrc(bytes(reply))));
    QList<int> now;
    // Same order as the `held` lists of the table: offset of channel 1, then the types of channels
    // 1 and 2.
    for (std::uint16_t reg :
         {SimModule::RegOffsetCh1, SimModule::RegSensorTypeCh1, SimModule::RegSensorTypeCh2})
        now << module.readRegister(reg).value();
    QCOMPARE(now, held);
}

// No application object is created; receive() returns its reply directly, so these tests need no
// event loop.
QTEST_APPLESS_MAIN(TestSimModule)
#include "tst_simmodule.moc"
