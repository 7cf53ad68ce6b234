// The master's framing, time-outs and retries in virtual time.
#include "faketransport.h"
#include "master/modbusmaster.h"
#include "master/rtuline.h"
#include "support/virtualclock.h"

#include <QTest>

namespace {

// Turns the hex text into exactly the bytes written, with no CRC added. The tests use it for
// replies whose CRC must be wrong and for noise on the line; frames with a good CRC come from
// withCrc().
ByteFrame bytes(const char* hex) {
    return GetByteArrForHexString(hex, " ").value();
}

// Appends the two CRC bytes, so the five bytes "01 03 02 00 FD" become a reply of 7. Replies with
// a wrong station, function or byte count are built here too: with the CRC right, the master has
// to reject them for the fault under test.
ByteFrame withCrc(const char* hex) {
    return completeRequest(hex).value();
}

// Bytes that reach the master at one moment of virtual time, counted from the send at 0. List them
// in rising time, as replies() moves the clock forward from one to the next.
struct Delivery {
    std::int64_t atMs;
    ByteFrame bytes;
};

} // namespace

// QTest keeps the cells of a data row as QVariants, so a type used in addColumn() or QFETCH() has
// to be declared to the meta-type system first, at global scope.
Q_DECLARE_METATYPE(Delivery)
Q_DECLARE_METATYPE(std::vector<Delivery>)
Q_DECLARE_METATYPE(RequestOutcome)
Q_DECLARE_METATYPE(MasterRequest)

class TstModbusMaster : public QObject {
    Q_OBJECT
private slots:
    // QTest pairs slots by name: it calls replies_data() to fill the table, then replies() once
    // for each row. Renaming one half of a pair without the other breaks the link.
    void replies_data();
    void replies();
    void goneEndsAtOnceWithoutRetry();
    void peerCloseBetweenRequests_data();
    void peerCloseBetweenRequests();
    void peerCloseOnTheWire_data();
    void peerCloseOnTheWire();
    void oneRequestAtATime();
    void bytesBeforeTheRequestAreNotItsReply();
    void silenceBeforeEveryRequest_data();
    void silenceBeforeEveryRequest();
    void strayBytesPushTheSilenceBack();
    void lineThatIsNeverSilent_data();
    void lineThatIsNeverSilent();
    void noSilenceWithoutASerialLine();
    void lateReplyAfterOpenIsNotTheAnswer();
    void requestsFromTheRegisterMap_data();
    void requestsFromTheRegisterMap();
};

// A read of temp-ch1 at station 1, 9600 bit/s 8N1: request and reply are 8 + 7 characters of
// 1.0417 ms, so an attempt lasts 500 + 16 ms.
void TstModbusMaster::replies_data() {
    // A value of -1 stands for a result without register values, and an exceptionCode of 0 for a
    // result without an exception. The attempts column is also the number of frames that must have
    // been written.
    QTest::addColumn<int>("retries");
    QTest::addColumn<std::vector<Delivery>>("deliveries");
    QTest::addColumn<RequestOutcome>("status");
    QTest::addColumn<std::int64_t>("doneAtMs");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("exceptionCode");

    // Station 1, function 3, two data bytes, 0x00FD = 253. The cut after 3 bytes leaves the byte
    // count in the first half and the data and CRC in the second.
    const ByteFrame reply = withCrc("01 03 02 00 FD");
    const ByteFrame firstHalf(reply.begin(), reply.begin() + 3);
    const ByteFrame secondHalf(reply.begin() + 3, reply.end());
    // The result comes at 12 ms, with the seventh byte. Had the master waited for silence, it
    // would have come 3.65 ms later, at 16 on the ms grid.
    QTest::newRow("ends by its length, not by silence")
        << 0 << std::vector<Delivery>{{10, firstHalf}, {12, secondHalf}} << RequestOutcome::Answered
        << std::int64_t{12} << 1 << 253 << 0;
    // 0x83 is function 3 with the top bit set, the mark of an exception, and 02 is its code. With
    // the CRC that makes 5 bytes, fewer than the 7 of a normal reply, so the master must not wait
    // for the other two.
    QTest::newRow("exception reply ends at 5 bytes")
        << 0 << std::vector<Delivery>{{9, withCrc("01 83 02")}} << RequestOutcome::Exception
        << std::int64_t{9} << 1 << -1 << 2;
    // A head the request does not explain ends by 3.5 characters of silence: 3.65 -> 4 ms.
    QTest::newRow("unknown head ends by silence")
        << 0 << std::vector<Delivery>{{10, withCrc("01 04 02 00 FD")}} << RequestOutcome::BadFrame
        << std::int64_t{14} << 1 << -1 << 0;
    // CRC, function and byte count are right here and the station alone is wrong. The 7 bytes do
    // not end the frame by length; it is judged after the silence.
    QTest::newRow("another station ends by silence")
        << 0 << std::vector<Delivery>{{10, withCrc("02 03 02 00 FD")}} << RequestOutcome::BadFrame
        << std::int64_t{14} << 1 << -1 << 0;
    QTest::newRow("nothing: time-out after the line time and the time-out")
        << 0 << std::vector<Delivery>{} << RequestOutcome::TimedOut << std::int64_t{516} << 1 << -1
        << 0;
    // Three attempts take exactly 3 * 516 = 1548 ms: after a time-out the line has long been
    // silent, so no further wait comes before a retry.
    QTest::newRow("two retries of silence")
        << 2 << std::vector<Delivery>{} << RequestOutcome::TimedOut << std::int64_t{3 * 516} << 3
        << -1 << 0;
    // The first attempt ends at 516 ms and the second goes out then, so bytes at 530 are 14 ms
    // into the second attempt and count as its reply.
    QTest::newRow("a retry after a time-out is answered")
        << 1 << std::vector<Delivery>{{530, reply}} << RequestOutcome::Answered << std::int64_t{530}
        << 2 << 253 << 0;
    // Seven bytes have come, the length a one-register reply must have, so the CRC is checked at
    // 10 ms without waiting for silence or the time-out.
    QTest::newRow("bad CRC is a bad frame at once")
        << 0 << std::vector<Delivery>{{10, bytes("01 03 02 00 FD 00 00")}}
        << RequestOutcome::BadFrame << std::int64_t{10} << 1 << -1 << 0;
    // The retry goes out 3.646 ms after the bad reply, at about 13.6 ms. The good reply must be
    // dated later than that, or it would count as a stray byte before the request instead of its
    // answer.
    QTest::newRow("bad CRC retried and answered")
        << 1 << std::vector<Delivery>{{10, bytes("01 03 02 00 FD 00 00")}, {20, reply}}
        << RequestOutcome::Answered << std::int64_t{20} << 2 << 253 << 0;
    // The head matches the request, so silence does not end this frame and the master waits for
    // the missing 4 bytes. As some bytes did come, the deadline at 516 ms gives a bad frame and
    // not a time-out.
    QTest::newRow("incomplete reply waits for the time-out")
        << 0 << std::vector<Delivery>{{10, firstHalf}} << RequestOutcome::BadFrame
        << std::int64_t{516} << 1 << -1 << 0;
    // One register means 2 data bytes, but the reply announces 4. It ends at 10 ms: the master
    // does not wait for the 9 bytes that such a count would make.
    QTest::newRow("wrong byte count")
        << 0 << std::vector<Delivery>{{10, withCrc("01 03 04 00 FD")}} << RequestOutcome::BadFrame
        << std::int64_t{10} << 1 << -1 << 0;
    // The garbage arrives at 11 ms, when the request is already finished. It must neither change
    // the result nor bring a second one, which the count of results in replies() would show.
    QTest::newRow("trailing garbage after a whole reply is left behind")
        << 0 << std::vector<Delivery>{{10, reply}, {11, bytes("A5 A5")}} << RequestOutcome::Answered
        << std::int64_t{10} << 1 << 253 << 0;
}

void TstModbusMaster::replies() {
    QFETCH(int, retries);
    QFETCH(std::vector<Delivery>, deliveries);
    QFETCH(RequestOutcome, status);
    QFETCH(std::int64_t, doneAtMs);
    QFETCH(int, attempts);
    QFETCH(int, value);
    QFETCH(int, exceptionCode);

    VirtualClock clock;
    FakeTransport transport;
    // The same clock serves as both timer sources, so the ms timers and the precise ones run on
    // one virtual time. The settings are the reply time-out in ms and the number of retries after
    // the first attempt.
    ModbusMaster master(transport, clock, clock, {500, retries});
    std::vector<std::pair<std::int64_t, MasterResult>> results;
    // The moment is stored with the result because the clock runs on afterwards; reading it at the
    // end of the test would not tell when the request finished.
    connect(&master, &ModbusMaster::finished, this, [&](const MasterResult& r) {
        results.push_back({clock.now(), r});
    });

    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0028, 1)));
    for (const Delivery& d : deliveries) {
        clock.advanceTo(d.atMs);
        transport.deliver(d.bytes);
    }
    // Runs well past the longest row, 1548 ms, so that a time-out still pending or a retry too
    // many would show up in the checks below.
    clock.advance(5000);

    QCOMPARE(results.size(), std::size_t{1});
    const auto& [at, result] = results.front();
    QCOMPARE(result.outcome, status);
    QCOMPARE(at, doneAtMs);
    QCOMPARE(result.attempts, attempts);
    QCOMPARE(int(transport.written.size()), attempts);
    // A retry repeats the request byte for byte. The last two bytes, 04 02, are the CRC, low byte
    // first as Modbus RTU sends it.
    for (const ByteFrame& frame : transport.written)
        QCOMPARE(GetHEXString(frame), std::string("01 03 00 28 00 01 04 02"));
    if (value >= 0)
        QCOMPARE(result.values, std::vector<std::uint16_t>{std::uint16_t(value)});
    else
        QVERIFY(result.values.empty());
    QCOMPARE(int(result.exceptionCode), exceptionCode);
    QVERIFY(!master.busy());
}

// Three retries are allowed, yet none may be used: a port that has gone ends the request in the
// same instant, with nothing left to fire later.
void TstModbusMaster::goneEndsAtOnceWithoutRetry() {
    VirtualClock clock;
    FakeTransport transport;
    ModbusMaster master(transport, clock, clock, {500, 3});
    std::vector<MasterResult> results;
    connect(&master, &ModbusMaster::finished, this,
            [&](const MasterResult& r) { results.push_back(r); });
    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0028, 2)));
    clock.advance(100);
    transport.vanish();
    QCOMPARE(results.size(), std::size_t{1});
    QCOMPARE(results[0].outcome, RequestOutcome::PortGone);
    QVERIFY(results[0].detail.contains("unplugged"));
    // Four attempts of little more than 500 ms each would fit into these 5 seconds, so a retry or
    // a left-over time-out would be seen.
    clock.advance(5000);
    QCOMPARE(results.size(), std::size_t{1});
    QCOMPARE(transport.written.size(), std::size_t{1});

    // A port that takes no bytes is gone as well, and nothing is retried.
    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0028, 2)));
    QCOMPARE(results.size(), std::size_t{2});
    QCOMPARE(results[1].outcome, RequestOutcome::PortGone);
    // Nothing went out: a write there is not one the module may have taken.
    QCOMPARE(results[1].attempts, 0);
}

// What becomes of the connection the master opens anew after the peer closed the old one. The
// switch in peerCloseBetweenRequests() acts each case out on the fake transport.
enum class NewConnection { Answers, Refused, Hangs, ClosedAgain };
Q_DECLARE_METATYPE(NewConnection)

void TstModbusMaster::peerCloseBetweenRequests_data() {
    // The silence the transport asks for between frames; 0 means that a request may go out as soon
    // as the connection is open.
    QTest::addColumn<int>("gapUs");
    QTest::addColumn<NewConnection>("newConnection");
    QTest::addColumn<RequestOutcome>("outcome");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("endMs"); // after the send

    // The reason of the first close stays at the head of the detail, and what happened to the new
    // connection is added to it.
    const QString closed = "fake: the gateway closed the connection";
    QTest::newRow("Modbus TCP: answered on the new connection")
        << 0 << NewConnection::Answers << RequestOutcome::Answered << QString() << 1;
    // The device server's line needs its silence after the new connection as after any open.
    QTest::newRow("RTU over TCP: answered after the line's silence")
        << 4000 << NewConnection::Answers << RequestOutcome::Answered << QString() << 5;
    QTest::newRow("the new connection refused")
        << 0 << NewConnection::Refused << RequestOutcome::PortGone
        << closed + "; a new connection failed: Connection refused" << 0;
    // The master gives up on the opening by itself after 3000 ms. The test lets 5000 ms pass, so
    // the end time has to come from the finished handler.
    QTest::newRow("the new connection never made")
        << 0 << NewConnection::Hangs << RequestOutcome::PortGone
        << closed + "; a new connection failed: not open after 3000 ms" << 3000;
    // The close comes at 2 ms, while the request still waits for its 4 ms of silence. The request
    // ends at 4 ms, when it would have gone out, and no third connection is tried.
    QTest::newRow("closed again before the request went out")
        << 4000 << NewConnection::ClosedAgain << RequestOutcome::PortGone
        << closed + " again, right after a new connection" << 4;
}

void TstModbusMaster::peerCloseBetweenRequests() {
    QFETCH(int, gapUs);
    QFETCH(NewConnection, newConnection);
    QFETCH(RequestOutcome, outcome);
    QFETCH(QString, detail);
    QFETCH(int, endMs);

    VirtualClock clock;
    FakeTransport transport;
    transport.gapUs = gapUs;
    // Two retries are allowed so that the test can show they play no part here: a request gets one
    // new connection, whatever the retry count.
    ModbusMaster master(transport, clock, clock, {500, 2});
    std::vector<MasterResult> results;
    std::int64_t endedAt = -1;
    connect(&master, &ModbusMaster::finished, this, [&](const MasterResult& r) {
        results.push_back(r);
        endedAt = clock.now();
    });
    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0028, 1)));
    clock.advance(50);
    transport.deliver(withCrc("01 03 02 00 FD"));
    QCOMPARE(results.size(), std::size_t{1});
    clock.advance(30000);
    transport.closeByPeer(); // idle: nothing asked of the master
    clock.advance(1000);
    // A close while idle produces no result and does not make the master busy. It matters at the
    // next send().
    QVERIFY(results.size() == 1 && !master.busy());

    const std::int64_t sentAt = clock.now();
    // send() accepts the request although the connection is closed. Whether a new one could be
    // made is told later through finished, not by this return value.
    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0028, 1)));
    // A new connection at once, before anything goes out.
    QCOMPARE(transport.opens, 1);
    // Still the one frame of the first exchange: the second request is held back until the
    // transport reports that it is open.
    QCOMPARE(transport.written.size(), std::size_t{1});
    switch (newConnection) {
    case NewConnection::Answers:
        transport.completeOpen();
        // With no gap the request goes out within completeOpen(). With 4000 µs it is still waiting
        // here and goes out 4 ms into the advance by endMs = 5, which leaves 1 ms before the
        // reply.
        QCOMPARE(transport.written.size(), std::size_t(gapUs > 0 ? 1 : 2));
        clock.advance(endMs);
        QCOMPARE(transport.written.size(), std::size_t{2});
        transport.deliver(withCrc("01 03 02 00 FE"));
        break;
    case NewConnection::Refused:
        transport.failOpen("fake: Connection refused");
        break;
    case NewConnection::Hangs:
        clock.advance(5000);
        break;
    case NewConnection::ClosedAgain:
        transport.completeOpen();
        clock.advance(2);
        transport.closeByPeer();
        clock.advance(10);
        break;
    }
    QCOMPARE(results.size(), std::size_t{2});
    QCOMPARE(results[1].outcome, outcome);
    QCOMPARE(results[1].detail, detail);
    // The user's text must give the closed connection as the cause, not a port that refuses bytes.
    QVERIFY(!describe(results[1]).contains("takes no bytes"));
    QCOMPARE(endedAt - sentAt, std::int64_t(endMs));
    // Once a request: nothing more is opened or sent, retries notwithstanding.
    clock.advance(10000);
    // The test itself does not call open(), so the count holds just the openings the master asked
    // for.
    QCOMPARE(transport.opens, 1);
    QCOMPARE(transport.written.size(), std::size_t(outcome == RequestOutcome::Answered ? 2 : 1));
    QCOMPARE(results.size(), std::size_t{2});
}

void TstModbusMaster::peerCloseOnTheWire_data() {
    QTest::addColumn<MasterRequest>("request");
    QTest::addColumn<int>("replyBytesBefore"); // of the reply, before the close
    QTest::addColumn<RequestOutcome>("outcome");
    QTest::addColumn<int>("opens");

    const auto read = MasterRequest::readRegisters(1, 0x0028, 1);
    // The close crossed the request: reading again changes nothing.
    QTest::newRow("read, unanswered: asked again") << read << 0 << RequestOutcome::Answered << 1;
    // Three of the reply's 7 bytes have arrived, so the request did reach the module. The master
    // then ends it instead of asking again on a new connection.
    QTest::newRow("read, its reply under way") << read << 3 << RequestOutcome::PortGone << 0;
    // The gateway may have passed the write on before it closed: sent again, it could be made
    // twice.
    QTest::newRow("write") << MasterRequest::writeRegister(1, 0x0030, 7) << 0
                           << RequestOutcome::PortGone << 0;
}

void TstModbusMaster::peerCloseOnTheWire() {
    QFETCH(MasterRequest, request);
    QFETCH(int, replyBytesBefore);
    QFETCH(RequestOutcome, outcome);
    QFETCH(int, opens);

    VirtualClock clock;
    FakeTransport transport;
    // Without a gap, a request goes out within send() or completeOpen(), so the steps below need
    // no clock advance between them.
    transport.gapUs = 0;
    ModbusMaster master(transport, clock, clock, {500, 2});
    std::vector<MasterResult> results;
    connect(&master, &ModbusMaster::finished, this,
            [&](const MasterResult& r) { results.push_back(r); });
    QVERIFY(master.send(request));
    clock.advance(20);
    const ByteFrame reply = withCrc("01 03 02 00 FD");
    // For rows with 0 this delivers an empty frame, which must not count as the start of a reply:
    // the read is still asked again.
    transport.deliver(ByteFrame(reply.begin(), reply.begin() + replyBytesBefore));
    transport.closeByPeer();
    QCOMPARE(transport.opens, opens);
    if (opens > 0) {
        QVERIFY(results.empty());
        transport.completeOpen();
        QCOMPARE(transport.written.size(), std::size_t{2});
        // The read goes out again on the new connection with the same bytes, and it counts as a
        // second attempt in the result.
        QCOMPARE(transport.written[1], transport.written[0]);
        transport.deliver(reply);
        QCOMPARE(results.size(), std::size_t{1});
        QCOMPARE(results[0].attempts, 2);
        // Once a request: met by the close on the new connection too, it ends.
        QVERIFY(master.send(request));
        // The first close leads to a new connection, the second in the count of opens, and the
        // request goes out again. The next close then ends it, although two retries are set.
        transport.closeByPeer();
        transport.completeOpen();
        transport.closeByPeer();
        QCOMPARE(results.size(), std::size_t{2});
        QCOMPARE(results[1].outcome, RequestOutcome::PortGone);
        QCOMPARE(transport.opens, 2);
        // Drops the result of the extra request, so that the checks below see the row's own result
        // in both branches.
        results.pop_back();
    }
    QCOMPARE(results.size(), std::size_t{1});
    QCOMPARE(results[0].outcome, outcome);
    if (outcome == RequestOutcome::PortGone) {
        QCOMPARE(results[0].detail, QString("fake: the gateway closed the connection"));
        // One attempt, not 0: the request did go out before the close, so a write may have reached
        // the module.
        QCOMPARE(results[0].attempts, 1);
    }
    clock.advance(5000);
    QCOMPARE(results.size(), std::size_t{1});
}

// The master keeps no queue. A send() while busy returns false and the request is dropped: after
// the later accepted send just two frames have been written, so the refused one did not follow on
// its own.
void TstModbusMaster::oneRequestAtATime() {
    VirtualClock clock;
    FakeTransport transport;
    ModbusMaster master(transport, clock, clock);
    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0028, 1)));
    QVERIFY(master.busy());
    QVERIFY(!master.send(MasterRequest::readRegisters(1, 0x0029, 1)));
    QCOMPARE(transport.written.size(), std::size_t{1});
    transport.deliver(withCrc("01 03 02 00 FD"));
    // The master is free as soon as deliver() returns, as the seventh byte finishes the request
    // within that call.
    QVERIFY(!master.busy());
    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0029, 1)));
    clock.advance(4); // the line's silence before it
    QCOMPARE(transport.written.size(), std::size_t{2});
}

// A Modbus RTU reply names station and function but not the register it came from. A late reply
// thus looks exactly like the right one, and the master can tell them apart by time alone: what
// was there before the request is thrown away.
void TstModbusMaster::bytesBeforeTheRequestAreNotItsReply() {
    VirtualClock clock;
    FakeTransport transport;
    ModbusMaster master(transport, clock, clock);
    std::vector<MasterResult> results;
    connect(&master, &ModbusMaster::finished, this,
            [&](const MasterResult& r) { results.push_back(r); });
    // A late reply to an earlier request sits unread when the next request goes out.
    transport.queue(withCrc("01 03 02 00 01"));
    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0028, 1)));
    QVERIFY(results.empty());
    // The whole late reply, 5 bytes and 2 of CRC. Had it been read as the answer, the value would
    // be 1 and not 253.
    QCOMPARE(transport.discarded, 7);
    transport.deliver(withCrc("01 03 02 00 FD"));
    QCOMPARE(results.size(), std::size_t{1});
    QCOMPARE(results[0].values, std::vector<std::uint16_t>{253});
}

Q_DECLARE_METATYPE(LineSettings::Parity)
Q_DECLARE_METATYPE(LineSettings::StopBits)

// 3.5 characters of start bit, 8 data bits, parity and stop bits, rounded up to the µs; 1750 µs
// above 19200 bit/s. The wait is that gap to the µs from the reply's last byte: nothing a µs
// before, the request at once when it is due.
void TstModbusMaster::silenceBeforeEveryRequest_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<LineSettings::Parity>("parity");
    QTest::addColumn<LineSettings::StopBits>("stopBits");
    QTest::addColumn<int>("gapUs");
    using P = LineSettings::Parity;
    using S = LineSettings::StopBits;
    // Worked through: 8N2 has 11 bits a character, 3.5 * 11 / 1200 s = 32083.3 µs, so 32084. 8E1
    // at 9600 gives 38.5 / 9600 s = 4010.4 µs, so 4011. At 38400 8O2 the sum would be 1093.75 µs,
    // but the fixed 1750 µs holds.
    QTest::newRow("1200 8N2") << 1200 << P::None << S::Two << 32084;
    QTest::newRow("9600 8N1") << 9600 << P::None << S::One << 3646;
    QTest::newRow("9600 8E1") << 9600 << P::Even << S::One << 4011;
    QTest::newRow("19200 8N1") << 19200 << P::None << S::One << 1823;
    QTest::newRow("38400 8O2") << 38400 << P::Odd << S::Two << 1750;
    QTest::newRow("115200 8N1") << 115200 << P::None << S::One << 1750;
}

void TstModbusMaster::silenceBeforeEveryRequest() {
    QFETCH(int, baud);
    QFETCH(LineSettings::Parity, parity);
    QFETCH(LineSettings::StopBits, stopBits);
    QFETCH(int, gapUs);
    // After the request's own line time at any rate, and off the ms grid.
    constexpr std::int64_t kReplyAtUs = 200'123;
    const auto request = MasterRequest::readRegisters(1, 0x0028, 1);

    // The next request after an answer, and a retry after a bad reply, both wait.
    for (const bool retry : {false, true}) {
        // Clock, transport and master are made afresh for each pass, so the second pass starts at
        // 0 with no silence owed from the first.
        VirtualClock clock;
        FakeTransport transport;
        LineSettings line;
        line.baud = baud;
        line.parity = parity;
        line.stopBits = stopBits;
        transport.setLine(line);
        QCOMPARE(transport.interFrameGapUs(), gapUs);
        ModbusMaster master(transport, clock, clock, {500, retry ? 1 : 0});
        int finished = 0;
        // The next request is sent from within the finished signal, so the master must already be
        // free when it emits it. In the retry pass nothing has finished yet and the second frame
        // is the master's own retry.
        connect(&master, &ModbusMaster::finished, this, [&] {
            if (++finished == 1)
                master.send(request);
        });
        QVERIFY(master.send(request));
        QCOMPARE(transport.written.size(), std::size_t{1});
        // At 1200 bit/s 8N2 the 8 characters of the request take 73.3 ms, and 200.123 ms is still
        // within the 500 ms time-out, so the reply counts at each rate in the table.
        clock.advanceToUs(kReplyAtUs);
        transport.deliver(retry ? bytes("01 03 02 00 FD 00 00") : withCrc("01 03 02 00 FD"));
        QCOMPARE(finished, retry ? 0 : 1);
        const std::int64_t dueUs = kReplyAtUs + gapUs;
        // For 9600 8N1 the request is due at 200123 + 3646 = 203769 µs: at 203768 the line must
        // still be untouched, and one µs later the frame must be out.
        clock.advanceToUs(dueUs - 1);
        QCOMPARE(transport.written.size(), std::size_t{1});
        clock.advanceUs(1);
        QCOMPARE(transport.written.size(), std::size_t{2});
        QCOMPARE(transport.written[1], transport.written[0]);
    }
}

// The reply at 20 ms makes the next request due at 23.646 ms. The stray byte at 23 moves that to
// 26.646 ms, so nothing is out at 26 and the request is there at 27.
void TstModbusMaster::strayBytesPushTheSilenceBack() {
    VirtualClock clock;
    FakeTransport transport; // 9600 8N1: 3646 µs
    ModbusMaster master(transport, clock, clock);
    std::vector<MasterResult> results;
    connect(&master, &ModbusMaster::finished, this,
            [&](const MasterResult& r) { results.push_back(r); });
    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0028, 1)));
    clock.advanceTo(20);
    transport.deliver(withCrc("01 03 02 00 FD"));
    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0029, 1)));
    clock.advanceTo(23);
    transport.deliver(bytes("A5")); // the line is not silent yet: the wait starts again
    clock.advanceTo(26);
    QCOMPARE(transport.written.size(), std::size_t{1});
    clock.advanceTo(27);
    QCOMPARE(transport.written.size(), std::size_t{2});
    // The stray byte came before the request: it is no part of the answer.
    clock.advanceTo(40);
    transport.deliver(withCrc("01 03 02 01 2C"));
    QCOMPARE(results.size(), std::size_t{2});
    QCOMPARE(results[1].outcome, RequestOutcome::Answered);
    QCOMPARE(results[1].values, std::vector<std::uint16_t>{300});
}

// Noise on the line, a byte every 2 ms (under the 3.65 ms silence at 9600): beyond the silence due,
// the request waits only as long as its time-out, then ends unsent, and so does a retry.
void TstModbusMaster::lineThatIsNeverSilent_data() {
    QTest::addColumn<int>("noiseFromMs"); // before or after the first attempt went out
    QTest::addColumn<int>("attempts");
    QTest::addColumn<std::int64_t>("endsAtMs");
    // The first noise byte comes at 0, so the silence is due after 3.646 ms, 4 on the ms grid;
    // with the 500 ms time-out on top the request ends at 504 ms, without having been written.
    QTest::newRow("before the request") << 0 << 0 << std::int64_t{504};
    // Sent at once, unanswered by its deadline (500 ms + 16 ms of line time); the retry then
    // waits the silence still due after the noise at 514 ms (1646 µs, so 2 ms) + 500 ms for a
    // silence that never comes.
    QTest::newRow("before the retry") << 100 << 1 << std::int64_t{1018};
}

void TstModbusMaster::lineThatIsNeverSilent() {
    QFETCH(int, noiseFromMs);
    QFETCH(int, attempts);
    QFETCH(std::int64_t, endsAtMs);
    VirtualClock clock;
    FakeTransport transport; // 9600 8N1: 3646 µs
    ModbusMaster master(transport, clock, clock, MasterSettings{500, 1});
    std::vector<MasterResult> results;
    std::int64_t endedAt = -1;
    connect(&master, &ModbusMaster::finished, this, [&](const MasterResult& r) {
        results.push_back(r);
        endedAt = clock.now();
    });
    // The noise has to be there before send(): on a line with nothing received yet the request
    // would go out at once, and the row would test the other case.
    if (noiseFromMs == 0)
        transport.deliver(bytes("FF"));
    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0028, 1)));
    // The loop stops at the first result, and 3000 ms is just a guard against a master that would
    // wait for ever.
    for (std::int64_t at = noiseFromMs; at <= 3000 && results.empty(); at += 2) {
        clock.advanceTo(at);
        transport.deliver(bytes("FF"));
    }
    QCOMPARE(results.size(), std::size_t{1});
    // A request that was never written is NotSent. If the first attempt did go out, its time-out
    // remains the outcome, and the retry that found no silence is not counted as an attempt.
    QCOMPARE(results[0].outcome,
             attempts == 0 ? RequestOutcome::NotSent : RequestOutcome::TimedOut);
    QCOMPARE(results[0].attempts, attempts);
    QCOMPARE(transport.written.size(), std::size_t(attempts));
    QVERIFY2(results[0].detail.contains("never silent"), qPrintable(results[0].detail));
    QCOMPARE(endedAt, endsAtMs);
    // The master takes the next request.
    QVERIFY(!master.busy());
}

void TstModbusMaster::noSilenceWithoutASerialLine() {
    VirtualClock clock;
    FakeTransport transport;
    transport.gapUs = 0; // as a Modbus TCP road: no serial line between frames
    ModbusMaster master(transport, clock, clock);
    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0028, 1)));
    clock.advanceTo(20);
    transport.deliver(withCrc("01 03 02 00 FD"));
    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0029, 1)));
    // The second request goes out in the same instant as the reply arrived, with no clock step
    // between.
    QCOMPARE(transport.written.size(), std::size_t{2});
}

// Opening the port starts the wait for silence as a received byte does. The late bytes at 2 ms
// push the request from 3.646 to 5.646 ms, so it is not out at 5 and is out at 6; the rest of the
// old reply falls before it.
void TstModbusMaster::lateReplyAfterOpenIsNotTheAnswer() {
    VirtualClock clock;
    FakeTransport transport;
    ModbusMaster master(transport, clock, clock);
    std::vector<MasterResult> results;
    connect(&master, &ModbusMaster::finished, this,
            [&](const MasterResult& r) { results.push_back(r); });
    transport.open();
    // An earlier program's request was answered late: part of it sits in the driver, the rest
    // is still on the wire when the port opens.
    const ByteFrame late = withCrc("01 03 02 00 01");
    transport.queue(ByteFrame(late.begin(), late.begin() + 3));
    transport.completeOpen();
    // The 3 bytes already in the driver are thrown away on opening. The 4 still on the wire cannot
    // be, which is why the wait is needed as well.
    QCOMPARE(transport.discarded, 3);
    QVERIFY(master.send(MasterRequest::readRegisters(1, 0x0028, 1)));
    QCOMPARE(transport.written.size(), std::size_t{0}); // not before the line was silent
    clock.advanceTo(2);
    transport.deliver(ByteFrame(late.begin() + 3, late.end()));
    clock.advanceTo(5);
    QCOMPARE(transport.written.size(), std::size_t{0});
    clock.advanceTo(6);
    QCOMPARE(transport.written.size(), std::size_t{1});
    clock.advanceTo(30);
    transport.deliver(withCrc("01 03 02 00 FD"));
    QCOMPARE(results.size(), std::size_t{1});
    QCOMPARE(results[0].values, std::vector<std::uint16_t>{253});
}

void TstModbusMaster::requestsFromTheRegisterMap_data() {
    QTest::addColumn<MasterRequest>("request");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("replyLength");
    // The reply length counts the whole frame: 3 bytes of head, 2 for each of the two registers
    // and 2 of CRC make 9. A write is answered by an echo of the request, 8 bytes.
    QTest::newRow("both temperatures")
        << MasterRequest::readRegisters(1, 0x0028, 2) << "01 03 00 28 00 02 44 03" << 9;
    QTest::newRow("setting mode") << MasterRequest::writeRegister(1, 0x010A, 1)
                                  << "01 06 01 0A 00 01 69 F4" << 8;
    // 300 is 0x012C and goes out high byte first, 01 2C, while the CRC behind it goes low byte
    // first.
    QTest::newRow("station address 300")
        << MasterRequest::writeRegister(1, 0x0001, 300) << "01 06 00 01 01 2C D8 47" << 8;
    // 0xFFFB is -5 in 16-bit two's complement, so this register counts in tenths.
    QTest::newRow("offset -0.5") << MasterRequest::writeRegister(1, 0x01F4, 0xFFFB)
                                 << "01 06 01 F4 FF FB C9 B7" << 8;
}

// Checks the framing by itself, without master, transport or clock, so a failure here points to
// the bytes of the frame and not to the timing.
void TstModbusMaster::requestsFromTheRegisterMap() {
    QFETCH(MasterRequest, request);
    QFETCH(QString, frame);
    QFETCH(int, replyLength);
    QCOMPARE(QString::fromStdString(GetHEXString(RtuLine::frame(request))), frame);
    QCOMPARE(request.replyChars(), replyLength);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file included below it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstModbusMaster)
#include "tst_modbusmaster.moc"
