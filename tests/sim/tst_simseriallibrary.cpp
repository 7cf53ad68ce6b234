/*
 * Checks a simulated serial port library, with a simulated Modbus module behind it, against
 * arrival times worked out by hand. A test writes a request through the port calls, moves a
 * virtual clock forward and then looks at what has become readable, so no real time passes. The
 * clock is the state shared by library and test: written frames are on record at once, but reply
 * bytes reach the input queue only as the clock passes their end. Each test builds its own Bench,
 * so nothing carries over between tests or rows. The port has to be opened, and set to the
 * module's speed and parity, before a probe can be answered.
 */
#include "modbus/framecodec.h"
#include "sim/simseriallibrary.h"
#include "support/virtualclock.h"

#include <QTest>

namespace {

using Lib = SimSerialLibrary;
// Codes for sio_ioctl, which differ from the index a module takes in setLine: 9600 is code 12 for
// the port but index 5 for the module. The tables below carry both, and swapping them sets another
// speed.
constexpr int B300 = 5, B2400 = 9, B4800 = 10, B9600 = 12, B19200 = 13, B38400 = 14, B115200 = 16;
// Reads five registers from register 0. The answer is 15 bytes: address, function, byte count 0A,
// ten data bytes and two of CRC.
const ByteFrame kProbe = {0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};

QString hex(const ByteFrame& frame) {
    return QString::fromStdString(GetHEXString(frame));
}

// A library with a module on COM1 and a master port opened and set up.
struct Bench {
    VirtualClock clock;
    SimSerialLibrary lib{clock};
    SimModule& module = lib.attachModule(1);

    bool open(int port, int speedCode, int mode = SerialLibrary::BIT_8) {
        return lib.sio_open(port) == SerialResult::Ok &&
               lib.sio_ioctl(port, speedCode, mode) == SerialResult::Ok;
    }
    int write(int port, const ByteFrame& frame) {
        return lib.sio_write(port, reinterpret_cast<const char*>(frame.data()),
                             static_cast<int>(frame.size()));
    }
    // Stops at 0 and at a negative result alike, so a failing port looks the same as an empty one.
    // Tests that need to tell them apart call sio_read themselves.
    ByteFrame readAll(int port) {
        ByteFrame got;
        char chunk[1024];
        int n = 0;
        while ((n = lib.sio_read(port, chunk, sizeof chunk)) > 0)
            got.insert(got.end(), chunk, chunk + n);
        return got;
    }
};

} // namespace

// The _data slots supply the rows for the slot of the same name; the slots without one run once.
class TestSimSerialLibrary : public QObject {
    Q_OBJECT
private slots:
    void replyTiming_data();
    void replyTiming();
    void probeAnsweredOnlyAtTheModulesLine_data();
    void probeAnsweredOnlyAtTheModulesLine();
    void lineSpeedWriteHonouredFromTheNextRequest();
    void faults_data();
    void faults();
    void replyBytesNeedAnOpenPortAtTheirRate_data();
    void replyBytesNeedAnOpenPortAtTheirRate();
    void portKinds();
    void requestDuringTheReplyIsNotHeard();
    void refusedRoutineAndSettingsRecord();
    void floodFillsTheInputQueueOnly();
    void readAgeOfTheNewestByte();
};

// Probe written at t = 0. Each reply byte is readable at the first whole ms at or after its
// last bit: request line time + answer time + reply line time, rounded up once.
void TestSimSerialLibrary::replyTiming_data() {
    QTest::addColumn<int>("speedCode");
    QTest::addColumn<int>("speedIndex");
    QTest::addColumn<bool>("twoStopBits");
    QTest::addColumn<int>("answerMs");
    QTest::addColumn<double>("replyAfterRequestMs"); // request's last byte to reply's last
    // At 9600 a byte takes 1.04 ms, so 1 ms before the end just the last byte is missing. At 38400
    // the clock at 10 ms has passed (10 - 7.083) / 0.26 = 11 whole bytes, and four more land
    // within the next millisecond.
    QTest::addColumn<int>("countBefore");            // readable 1 ms earlier
    QTest::addColumn<int>("lastReadableMs");

    // 8 bytes at 9600 take 8.333 ms, 15 bytes 15.625 ms.
    QTest::newRow("9600, answers at once") << B9600 << 5 << false << 0 << 15.625 << 14 << 24;
    // 8.333 + 5 + 15.625 = 28.958, so the last byte is readable at 29.
    QTest::newRow("9600, 5 ms") << B9600 << 5 << false << 5 << 20.625 << 14 << 29;
    QTest::newRow("9600, 20 ms") << B9600 << 5 << false << 20 << 35.625 << 14 << 44;
    // 8 bytes at 300 take 266.667 ms, 15 bytes 500 ms.
    QTest::newRow("300, answers at once") << B300 << 0 << false << 0 << 500.0 << 14 << 767;
    QTest::newRow("300, 5 ms") << B300 << 0 << false << 5 << 505.0 << 14 << 772;
    // 11 bit times per byte: 9.167 ms and 17.1875 ms.
    QTest::newRow("9600, two stop bits") << B9600 << 5 << true << 5 << 22.1875 << 14 << 32;
    // Several bytes a millisecond: at 38400 bytes end from 7.344 ms every 0.26 ms.
    QTest::newRow("38400, 5 ms") << B38400 << 7 << false << 5 << 8.90625 << 11 << 11;
    // 0.694 + 1.302 = 1.997 ms, readable at 2. Rounding request and reply separately would give 1
    // + 2 = 3, so this row shows that rounding happens once, at the end.
    QTest::newRow("115200, at once") << B115200 << 11 << false << 0 << 1.302083 << 3 << 2;
}

void TestSimSerialLibrary::replyTiming() {
    QFETCH(int, speedCode);
    QFETCH(int, speedIndex);
    QFETCH(bool, twoStopBits);
    QFETCH(int, answerMs);
    QFETCH(double, replyAfterRequestMs);
    QFETCH(int, countBefore);
    QFETCH(int, lastReadableMs);

    Bench b;
    // The module's stop bits must follow the port's mode, or the row would test a mismatch and not
    // the timing.
    QVERIFY(b.module.setLine({speedIndex, twoStopBits ? 2 : 0, 0}));
    b.module.setAnswerMs(answerMs);
    QVERIFY(b.open(1, speedCode, SerialLibrary::BIT_8 | (twoStopBits ? SerialLibrary::STOP_2 : 0)));
    QCOMPARE(b.write(1, kProbe), 8);

    // The clock has not moved since the write, yet the reply is already on record: the exchange is
    // worked out in full when the request is written. Its times are fractions of a millisecond;
    // only pending() sees whole ones.
    const auto& line = b.lib.line();
    QCOMPARE(line.size(), std::size_t(2));
    QVERIFY(line[0].fromMaster && line[0].heard && !line[1].fromMaster);
    QVERIFY(qAbs(line[1].endMs - line[0].endMs - replyAfterRequestMs) < 1e-3);

    // Looking 1 ms early and then on time pins the arrival from both sides, so a reply that comes
    // too soon fails as well.
    b.clock.advanceTo(lastReadableMs - 1);
    QCOMPARE(b.lib.pending(1), countBefore);
    b.clock.advanceTo(lastReadableMs);
    QCOMPARE(b.lib.pending(1), 15);
    const ByteFrame reply = b.readAll(1);
    QCOMPARE(reply.size(), std::size_t(15));
    QVERIFY(CheckCRC(reply, 15));
}

void TestSimSerialLibrary::probeAnsweredOnlyAtTheModulesLine_data() {
    QTest::addColumn<int>("speedIndex"); // the module's
    QTest::addColumn<int>("speedCode");  // the master's
    QTest::addColumn<int>("parityMode");
    QTest::addColumn<bool>("answered");

    QTest::newRow("9600 at 9600") << 5 << B9600 << SerialLibrary::P_NONE << true;
    QTest::newRow("9600 at 4800") << 5 << B4800 << SerialLibrary::P_NONE << false;
    QTest::newRow("9600 at 19200") << 5 << B19200 << SerialLibrary::P_NONE << false;
    QTest::newRow("9600 at 300") << 5 << B300 << SerialLibrary::P_NONE << false;
    // 11 is the port's code for 7200, which has no constant above.
    QTest::newRow("9600 at 7200") << 5 << 11 << SerialLibrary::P_NONE << false;
    // The speed matches here, so parity alone keeps the module from hearing the request.
    QTest::newRow("9600 even parity") << 5 << B9600 << SerialLibrary::P_EVEN << false;
    QTest::newRow("2400 at 2400") << 3 << B2400 << SerialLibrary::P_NONE << true;
    QTest::newRow("2400 at 9600") << 3 << B9600 << SerialLibrary::P_NONE << false;
    QTest::newRow("300 at 300") << 0 << B300 << SerialLibrary::P_NONE << true;
}

void TestSimSerialLibrary::probeAnsweredOnlyAtTheModulesLine() {
    QFETCH(int, speedIndex);
    QFETCH(int, speedCode);
    QFETCH(int, parityMode);
    QFETCH(bool, answered);

    Bench b;
    QVERIFY(b.module.setLine({speedIndex, 0, 0}));
    QVERIFY(b.open(1, speedCode, SerialLibrary::BIT_8 | parityMode));
    b.write(1, kProbe);
    // Long enough for the slowest row: at 300 the exchange takes about 772 ms, so an empty result
    // means no answer and not a late one.
    b.clock.advance(3000);
    const ByteFrame got = b.readAll(1);
    QCOMPARE(b.lib.line()[0].heard, answered);
    if (!answered) {
        // A mismatch must leave the queue empty; not even garbled bytes may turn up.
        QCOMPARE(hex(got), QString());
        return;
    }
    QCOMPARE(got.size(), std::size_t(15));
    QVERIFY(CheckCRC(got, 15));
    QCOMPARE(hex(ByteFrame(got.begin(), got.begin() + 3)), QString("00 03 0A"));
}

void TestSimSerialLibrary::lineSpeedWriteHonouredFromTheNextRequest() {
    Bench b;
    QVERIFY(b.open(1, B9600));
    // Writes 6, the index of 19200, to register 3. The echo must still come back at 9600, because
    // the new speed applies only after this reply.
    b.write(1, completeRequest("01 06 00 03 00 06").value()); // 19200
    b.clock.advance(100);
    QCOMPARE(hex(b.readAll(1)), hex(completeRequest("01 06 00 03 00 06").value()));

    // The port is still at 9600 while the module now listens at 19200, so this probe goes unheard.
    b.write(1, kProbe);
    b.clock.advance(100);
    QCOMPARE(b.readAll(1).size(), std::size_t(0));

    // Changing the speed of the open port is enough, with no need to reopen. sio_getbaud gives
    // bits per second and not the code.
    QCOMPARE(b.lib.sio_ioctl(1, B19200, SerialLibrary::BIT_8), SerialResult::Ok);
    QCOMPARE(b.lib.sio_getbaud(1), 19200L);
    b.write(1, kProbe);
    b.clock.advance(100);
    QCOMPARE(b.readAll(1).size(), std::size_t(15));
}

// Probe at 9600 bit/s at t = 0 (last request byte at 8.333 ms), answer time 5 ms, one
// reply byte per 1.0417 ms. `checkMs`/`countAt` pin the timing; then the port must still
// open (or be gone).
void TestSimSerialLibrary::faults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("received"); // all bytes by 2 s; "*" for the 15-byte reply
    QTest::addColumn<bool>("goodCrc");
    QTest::addColumn<int>("checkMs");
    QTest::addColumn<int>("countAt");
    QTest::addColumn<int>("lastMs");
    QTest::addColumn<bool>("portStays");

    const QString reply = "00 03 0A 00 00 00 01 00 00 00 05 00 00 26 F6";
    QTest::newRow("none") << "" << reply << true << 28 << 14 << 29 << true;
    // A lastMs of -1 means no last byte to wait for, and faults() then skips that check.
    QTest::newRow("silent") << "silent"
                            << "" << false << 1000 << 0 << -1 << true;
    // The first CRC byte has its bits inverted, 26 to D9, while length and timing stay those of a
    // good reply.
    QTest::newRow("bad-crc") << "bad-crc"
                             << "00 03 0A 00 00 00 01 00 00 00 05 00 00 D9 F6" << false << 28 << 14
                             << 29 << true;
    // Five bytes: 13.333 + 5 * 1.0417 = 18.54, readable at 19. 83 is function 03 with the top bit
    // set, and 04 is the code used when none is given.
    QTest::newRow("exception") << "exception"
                               << "00 83 04 11 33" << true << 18 << 4 << 19 << true;
    QTest::newRow("exception 6") << "exception:6"
                                 << "00 83 06 90 F2" << true << 18 << 4 << 19 << true;
    // First half (7 bytes) by 20.625 ms, then 40 ms of silence.
    QTest::newRow("split") << "split:40" << reply << true << 61 << 7 << 69 << true;
    QTest::newRow("garbage") << "garbage" << reply + " A5 A5 A5" << false << 32 << 17 << 33 << true;
    // Sixteen bytes end at 13.333 + 16.667 = 30 ms exactly, so a byte that ends on a whole
    // millisecond must be readable in that same one.
    QTest::newRow("garbage 1") << "garbage:1" << reply + " A5" << false << 29 << 15 << 30 << true;
    QTest::newRow("stray") << "stray"
                           << "FF" << false << 14 << 0 << 15 << true;
    // The 200 ms replace the usual 5 and are not added to them: 8.333 + 200 + 15.625 = 223.958,
    // readable at 224.
    QTest::newRow("slow") << "slow:200" << reply << true << 223 << 14 << 224 << true;
    QTest::newRow("vanish") << "vanish:1" << reply << true << 28 << 14 << 29 << false;
}

void TestSimSerialLibrary::faults() {
    QFETCH(QString, fault);
    QFETCH(QString, received);
    QFETCH(bool, goodCrc);
    QFETCH(int, checkMs);
    QFETCH(int, countAt);
    QFETCH(int, lastMs);
    QFETCH(bool, portStays);

    Bench b;
    // apply() gives something that tests false when it accepts the text, hence the negation.
    if (!fault.isEmpty())
        QVERIFY(!b.module.faults().apply(fault.toStdString()));
    QVERIFY(b.open(1, B9600));
    b.write(1, kProbe);
    b.clock.advanceTo(checkMs);
    QCOMPARE(b.lib.pending(1), countAt);
    ByteFrame got;
    if (lastMs >= 0) {
        // Emptying the queue 1 ms early leaves the final byte alone in the next read.
        b.clock.advanceTo(lastMs - 1);
        const int before = b.lib.pending(1);
        got = b.readAll(1);
        b.clock.advanceTo(lastMs);
        const ByteFrame rest = b.readAll(1);
        QCOMPARE(rest.size(), std::size_t(1)); // the last byte arrives exactly then
        got.insert(got.end(), rest.begin(), rest.end());
        QCOMPARE(int(got.size()), before + 1);
    }
    // Collects whatever might still trickle in, so surplus bytes spoil the comparison below.
    b.clock.advanceTo(2000);
    const ByteFrame late = b.readAll(1);
    got.insert(got.end(), late.begin(), late.end());
    QCOMPARE(hex(got), received);
    // The check covers everything received, so trailing garbage makes it fail although the reply
    // inside is intact. For the silent row an empty frame has to count as bad.
    QCOMPARE(CheckCRC(got, static_cast<std::int16_t>(got.size())), goodCrc);

    // A vanished port fails once its reply has been read.
    char byte;
    // A live port with nothing waiting gives 0; only a failing one gives a negative count.
    QCOMPARE(b.lib.sio_read(1, &byte, 1) >= 0, portStays);
    b.lib.sio_close(1);
    QCOMPARE(b.lib.sio_open(1) == SerialResult::Ok, portStays);
}

// A 15-byte reply split 7 + 8 by a 100 ms pause: bytes 0..6 by 20.625 ms, bytes 7..14
// from 121.67 to 128.96 ms. The port is closed at 50 ms and opened again at 60 ms.
void TestSimSerialLibrary::replyBytesNeedAnOpenPortAtTheirRate_data() {
    QTest::addColumn<bool>("reopen");
    QTest::addColumn<int>("reopenCode");
    QTest::addColumn<int>("reopenParity");
    QTest::addColumn<int>("expected"); // bytes read from 60 ms on

    QTest::newRow("stays closed") << false << B9600 << SerialLibrary::P_NONE << 0;
    // Eight and not 15: the seven bytes that sat unread in the queue are lost when the port
    // closes.
    QTest::newRow("reopened at its rate") << true << B9600 << SerialLibrary::P_NONE << 8;
    QTest::newRow("reopened at another rate") << true << B4800 << SerialLibrary::P_NONE << 0;
    QTest::newRow("reopened with parity") << true << B9600 << SerialLibrary::P_ODD << 0;
}

void TestSimSerialLibrary::replyBytesNeedAnOpenPortAtTheirRate() {
    QFETCH(bool, reopen);
    QFETCH(int, reopenCode);
    QFETCH(int, reopenParity);
    QFETCH(int, expected);

    Bench b;
    b.module.faults().splitMs = 100;
    QVERIFY(b.open(1, B9600));
    b.write(1, kProbe);
    b.clock.advanceTo(50); // first half arrived, nobody read it
    QCOMPARE(b.lib.sio_close(1), SerialResult::Ok);
    b.clock.advanceTo(60);
    if (reopen)
        QVERIFY(b.open(1, reopenCode, SerialLibrary::BIT_8 | reopenParity));
    b.clock.advanceTo(500);
    // On the closed port pending() is asked directly, since readAll would return an empty frame
    // for a failed read too and prove nothing.
    if (reopen)
        QCOMPARE(int(b.readAll(1).size()), expected);
    else
        QCOMPARE(b.lib.pending(1), expected);
}

void TestSimSerialLibrary::portKinds() {
    Bench b;
    b.lib.attachEmpty(2);
    char byte;

    QCOMPARE(b.lib.sio_open(3), SerialResult::BadPort); // absent
    // Read and write return a count, so their errors arrive as the number countOf makes of the
    // result.
    QCOMPARE(b.lib.sio_read(3, &byte, 1), countOf(SerialResult::BadPort));

    QVERIFY(b.open(2, B9600)); // empty: opens, takes writes, nothing answers
    QCOMPARE(b.write(2, kProbe), 8);
    b.clock.advance(2000);
    QCOMPARE(b.lib.sio_read(2, &byte, 1), 0);
    // The frame is recorded even though nobody heard it, so masterFrames shows what was sent and
    // not what was understood.
    QCOMPARE(b.lib.masterFrames(2).size(), std::size_t(1));
    QVERIFY(!b.lib.masterFrames(2)[0].heard);

    QVERIFY(b.open(1, B9600));
    QCOMPARE(b.lib.sio_open(1), SerialResult::Refused); // held already
    QCOMPARE(b.lib.sio_close(1), SerialResult::Ok);
    QCOMPARE(b.lib.sio_write(1, "x", 1), countOf(SerialResult::BadPort)); // closed
    QCOMPARE(b.lib.sio_getbaud(1), long(countOf(SerialResult::BadPort)));

    QVERIFY(b.open(1, B9600));
    b.lib.detach(1); // unplugged while open
    QCOMPARE(b.lib.sio_read(1, &byte, 1), countOf(SerialResult::BadPort));
    QCOMPARE(b.lib.sio_open(1), SerialResult::BadPort);
    // Port 2 is still open and unaffected by the loss of port 1, so the error is about speed code
    // 20.
    QCOMPARE(b.lib.sio_ioctl(2, 20, SerialLibrary::BIT_8), SerialResult::BadParameter);
}

void TestSimSerialLibrary::requestDuringTheReplyIsNotHeard() {
    Bench b;
    QVERIFY(b.open(1, B9600));
    b.write(1, kProbe);
    b.clock.advanceTo(20); // the reply is on the line from 13.3 to 28.96 ms
    // Sent from 20 to 28.33 ms, wholly inside the first reply. It is recorded as unheard and gets
    // no answer, so two replies, 30 bytes, arrive for three requests.
    b.write(1, kProbe);
    b.clock.advanceTo(30);
    b.write(1, kProbe); // second reply from 43.3 ms
    b.clock.advanceTo(1000);
    QCOMPARE(b.readAll(1).size(), std::size_t(30));
    const auto frames = b.lib.masterFrames(1);
    QCOMPARE(frames.size(), std::size_t(3));
    QVERIFY(frames[0].heard && !frames[1].heard && frames[2].heard);
    // The time of the write call, not of the last byte sent, which would be 28.33.
    QCOMPARE(frames[1].calledAtMs, std::int64_t(20));
}

void TestSimSerialLibrary::refusedRoutineAndSettingsRecord() {
    Bench b;
    // Opened without sio_ioctl on purpose of the later baud check: the frame still goes out at
    // 9600, the speed a port has before any is set.
    QCOMPARE(b.lib.sio_open(1), SerialResult::Ok);
    b.lib.setRefused(1, SimSerialLibrary::Routine::Dtr);
    QCOMPARE(b.lib.sio_DTR(1, 1), SerialResult::Refused);
    // A refused call must leave the recorded signal as it was.
    QCOMPARE(b.lib.dtr(1), 0);
    b.lib.setRefused(1, SimSerialLibrary::Routine::Dtr, false);
    QCOMPARE(b.lib.sio_DTR(1, 1), SerialResult::Ok);
    QCOMPARE(b.lib.sio_RTS(1, 1), SerialResult::Ok);
    QCOMPARE(b.lib.sio_flowctrl(1, 0), SerialResult::Ok);
    QCOMPARE(b.lib.dtr(1), 1);
    QCOMPARE(b.lib.rts(1), 1);

    QCOMPARE(b.lib.sio_SetWriteTimeouts(1, 853), SerialResult::Ok);
    b.clock.advanceTo(7);
    b.write(1, kProbe);
    // Changed after the write: the frame must keep 853, the timeout in force when it was written,
    // while the port itself reports 100.
    QCOMPARE(b.lib.sio_SetWriteTimeouts(1, 100), SerialResult::Ok);
    std::uint32_t timeout = 0;
    QCOMPARE(b.lib.sio_GetWriteTimeouts(1, timeout), SerialResult::Ok);
    QCOMPARE(timeout, 100u);
    const auto frames = b.lib.masterFrames(1);
    QCOMPARE(frames.size(), std::size_t(1));
    QCOMPARE(frames[0].writeTimeoutMs, 853u);
    QCOMPARE(frames[0].calledAtMs, std::int64_t(7));
    QCOMPARE(frames[0].baud, 9600L);
    QCOMPARE(hex(frames[0].bytes), hex(kProbe));
}

void TestSimSerialLibrary::floodFillsTheInputQueueOnly() {
    Bench b;
    QVERIFY(b.open(1, B9600));
    // 100 kB in at once, faster than any line: the queue keeps the first 20480, drops the rest.
    ByteFrame flood(100000);
    // The values change from byte to byte, so a queue that kept the wrong end or lost a byte would
    // fail the comparison below.
    for (std::size_t i = 0; i < flood.size(); ++i)
        flood[i] = static_cast<std::uint8_t>(i * 13);
    b.lib.inject(1, 10, flood);
    b.clock.advance(9);
    QCOMPARE(b.lib.pending(1), 0);
    b.clock.advance(1);
    QCOMPARE(b.lib.pending(1), SerialLibrary::InputQueueBytes);
    // 100000 - 20480 = 79520 bytes lost. The counter keeps its value after the queue is emptied,
    // so the later checks expect the same number.
    QCOMPARE(b.lib.dropped(1), std::uint64_t(100000 - SerialLibrary::InputQueueBytes));
    const ByteFrame got = b.readAll(1);
    QCOMPARE(got, ByteFrame(flood.begin(), flood.begin() + SerialLibrary::InputQueueBytes));
    // Room again: a reply after the flood is heard whole.
    b.clock.advance(100);
    QCOMPARE(b.write(1, kProbe), 8);
    b.clock.advance(1000);
    const ByteFrame reply = b.readAll(1);
    QCOMPARE(reply.size(), std::size_t(15));
    QVERIFY(CheckCRC(reply, 15));
    QCOMPARE(b.lib.dropped(1), std::uint64_t(100000 - SerialLibrary::InputQueueBytes));
    // A closed port takes nothing in and drops nothing.
    QCOMPARE(b.lib.sio_close(1), SerialResult::Ok);
    // Due 1 ms from now, while the port is closed; the clock then moves well past it.
    b.lib.inject(1, b.clock.now() + 1, flood);
    b.clock.advance(10);
    QCOMPARE(b.lib.pending(1), 0);
    QCOMPARE(b.lib.dropped(1), std::uint64_t(100000 - SerialLibrary::InputQueueBytes));
}

void TestSimSerialLibrary::readAgeOfTheNewestByte() {
    Bench b;
    QVERIFY(b.open(1, B9600));
    b.lib.inject(1, 20, {0x01, 0x02});
    b.lib.inject(1, 35, {0x03});
    b.clock.advance(50);
    // Two bytes, so the first read takes just the pair from 20 ms and leaves the one from 35.
    char chunk[2];
    QCOMPARE(b.lib.sio_read(1, chunk, 2), 2);
    QCOMPARE(b.lib.lastReadAgeMs(1), 30u); // the newest byte handed out came in at 20
    QCOMPARE(b.lib.sio_read(1, chunk, 2), 1);
    QCOMPARE(b.lib.lastReadAgeMs(1), 15u);
    b.clock.advance(5);
    // The age runs on with the clock after the read: 55 - 35 = 20.
    QCOMPARE(b.lib.lastReadAgeMs(1), 20u);
}

// No application object is created; time comes from the virtual clock and no event loop is needed.
QTEST_APPLESS_MAIN(TestSimSerialLibrary)
#include "tst_simseriallibrary.moc"
