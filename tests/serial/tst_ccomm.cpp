/*
 * Drives cComm through a fake serial library that logs its calls and a clock that moves when a
 * test advances it, so timing is checked to the exact millisecond. Data-driven slots take their
 * rows from the matching _data function, and each slot builds its own clock, library and timer, so
 * nothing carries over between rows. A typical test opens a port, schedules incoming bytes at
 * given times, advances the clock, then compares the logged calls, the times of OnComm and the
 * bytes taken. Bytes must be scheduled before the clock passes them, and clearCalls separates the
 * setup's calls from those under test.
 */
#include "serial/ccomm.h"
#include "support/fakeseriallibrary.h"
#include "support/virtualclock.h"

#include <QTest>

#include <memory>

using Bytes = std::vector<std::uint8_t>;
using Call = FakeSerialLibrary::Call;
using R = SerialRoutine;

// QFETCH and addColumn carry values through QVariant, so the two enums have to be registered
// before they can serve as column types.
Q_DECLARE_METATYPE(SerialRoutine)
Q_DECLARE_METATYPE(SerialResult)

namespace {

// A channel on the fake library, its poll timer bound, in virtual time. Every OnComm is
// stamped with the virtual ms; with takeOnEvent the listener takes the frame at once.
struct Channel {
    // Members are built in declaration order, which matters here: lib and timer need the clock,
    // and comm needs both lib and clock. The timer is bound but not started; a successful OpenComm
    // starts it.
    explicit Channel(std::uint32_t tickBase = 0)
        : clock(tickBase), lib(clock), timer(clock.createTimer()),
          comm(std::make_unique<cComm>(lib, clock, clock)) {
        comm->InitObject(timer.get());
        // The lambda holds this, so a Channel has to stay where it was built. The time is logged
        // before the bytes are taken, so events has an entry for each OnComm even when takeOnEvent
        // is off.
        QObject::connect(comm.get(), &cComm::OnComm, [this] {
            events.append(clock.now());
            if (takeOnEvent)
                frames.append(take());
        });
    }
    // Taking empties the channel's buffer. The result is not empty when nothing was held:
    // getDataWithNothingHeld shows that one byte still comes back, so use DataLen to tell the
    // cases apart.
    QByteArray take() {
        const Bytes data = comm->GetData();
        return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    }

    VirtualClock clock;
    FakeSerialLibrary lib;
    std::unique_ptr<Timer> timer;
    std::unique_ptr<cComm> comm;
    QList<qint64> events;
    QList<QByteArray> frames;
    bool takeOnEvent = false;
};

// Builds an expected log entry without setting its time stamp. Tests that care when a call
// happened compare atMs separately.
Call call(SerialRoutine routine, QList<qint64> ints, const QByteArray& bytes = {}) {
    return Call{routine, std::move(ints), bytes};
}

// n distinct-looking bytes, different for each seed.
QByteArray pattern(int n, int seed) {
    QByteArray out(n, Qt::Uninitialized);
    // i * 11 alone would repeat every 256 bytes, so i / 256 shifts each block by one: with seed 1,
    // byte 0 is 37 and byte 256 is 38. A lost, doubled or swapped 1024-byte chunk therefore shows
    // up in a comparison.
    for (int i = 0; i < n; ++i)
        out[i] = char((seed * 37 + i * 11 + i / 256) & 0xFF);
    return out;
}

QByteArray toQByteArray(const Bytes& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

} // namespace

class tst_cComm : public QObject {
    Q_OBJECT
private slots:
    void initObject();
    void openRate_data();
    void openRate();
    void openSequence();
    void modeWord_data();
    void modeWord();
    void openWhileOpen();
    void setupRefusal_data();
    void setupRefusal();
    void setupWriteTimeout_data();
    void setupWriteTimeout();
    void sendTimeouts_data();
    void sendTimeouts();
    void sendReportsEveryOutcome_data();
    void sendReportsEveryOutcome();
    void silenceRule_data();
    void silenceRule();
    void tickCounterWrap_data();
    void tickCounterWrap();
    void closeWhileReceiving_data();
    void closeWhileReceiving();
    void lateTicks_data();
    void lateTicks();
    void vanishedPort_data();
    void vanishedPort();
    void receiveBufferFull_data();
    void receiveBufferFull();
    void getDataWithNothingHeld_data();
    void getDataWithNothingHeld();
    void portList_data();
    void portList();
    void closeWhenNothingOpen();
    void release_data();
    void release();
};

void tst_cComm::initObject() {
    VirtualClock clock;
    FakeSerialLibrary lib(clock);
    auto timer = clock.createTimer();
    // The timer is given another interval and left running on purpose, so that the checks below
    // prove InitObject stops it and sets 50 ms itself.
    timer->setInterval(300);
    timer->start();
    cComm comm(lib, clock, clock);
    comm.InitObject(timer.get());

    QVERIFY(!timer->isActive());
    QCOMPARE(timer->interval(), 50);
    // Binding makes no library call; the first one comes with a tick or an open.
    QVERIFY(lib.calls.isEmpty());
    QCOMPARE(comm.DataLen(), 0);
    QVERIFY(!comm.PortOpen());

    // The tick is bound to the poll step: one read of up to 1024 bytes per tick.
    timer->start();
    // 120 ms covers the ticks at 50 and 100 but not the one at 150. The poll reads although no
    // port was opened, using the initial port number 1.
    clock.advance(120);
    const QList<Call> reads = lib.callsTo(R::Read);
    QCOMPARE(reads.size(), 2);
    QCOMPARE(reads[0], call(R::Read, {1, 1024}));
    QCOMPARE(reads[0].atMs, 50);
    QCOMPARE(reads[1].atMs, 100);
}

void tst_cComm::openRate_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("speedCode");
    QTest::addColumn<qint64>("firstReadAt"); // poll timer running since 0, OpenComm at 30

    // A successful open at 30 restarts the 50 ms countdown, so the first read comes at 80. A
    // rejected rate leaves the tick due at 50 in place.
    QTest::newRow("50") << 50 << 0 << 0 << qint64(80);
    QTest::newRow("134") << 134 << 0 << 3 << qint64(80);
    QTest::newRow("9600") << 9600 << 0 << 12 << qint64(80);
    QTest::newRow("921600") << 921600 << 0 << 19 << qint64(80);
    QTest::newRow("43000 not in table") << 43000 << 3 << -1 << qint64(50);
    QTest::newRow("56000 not in table") << 56000 << 3 << -1 << qint64(50);
    QTest::newRow("0") << 0 << 3 << -1 << qint64(50);
    // The rate must match a table entry exactly; 9601 is not rounded to 9600. In the rejected rows
    // speedCode is -1 and is not looked at.
    QTest::newRow("9601") << 9601 << 3 << -1 << qint64(50);
}

void tst_cComm::openRate() {
    QFETCH(int, baud);
    QFETCH(int, result);
    QFETCH(int, speedCode);
    QFETCH(qint64, firstReadAt);
    Channel ch;
    ch.timer->start();
    ch.clock.advance(30);

    // Compared as a number, so that the values callers see are pinned and not just the enumerator
    // names.
    QCOMPARE(int(ch.comm->OpenComm(3, baud, 0, 0)), result);
    QCOMPARE(ch.comm->PortOpen(), result == 0);
    if (result == 0) {
        // The first 3 is the port and the last is the mode word for one stop bit and no parity.
        QCOMPARE(ch.lib.callsTo(R::Ioctl).value(0), call(R::Ioctl, {3, speedCode, 3}));
        QVERIFY(ch.lib.isOpen(3));
    } else {
        // An unknown rate is turned down before the library is touched, so there is no port to
        // close again.
        QVERIFY(ch.lib.calls.isEmpty());
    }
    // 0 restarts the poll timer; 3 leaves its countdown alone.
    QVERIFY(ch.timer->isActive());
    // Moves from 30 to 90, past both possible first reads, 50 and 80.
    ch.clock.advance(60);
    QCOMPARE(ch.lib.callsTo(R::Read).value(0).atMs, firstReadAt);
}

void tst_cComm::openSequence() {
    Channel ch;
    QCOMPARE(ch.comm->OpenComm(4, 9600, 0, 0), OpenResult::Open);
    // The whole log is compared, so both the order and the absence of extra calls are fixed. The
    // rate is read back after the line is configured, because the write timeout set last is worked
    // out from it.
    const QList<Call> expected = {
        call(R::Open, {4}),
        call(R::Ioctl, {4, 12, 3}),
        call(R::FlowCtrl, {4, 0}),
        call(R::Dtr, {4, 1}),
        call(R::Rts, {4, 1}),
        call(R::GetBaud, {4}),
        call(R::SetWriteTimeouts, {4, 100}),
    };
    QCOMPARE(ch.lib.calls, expected);
    QVERIFY(ch.comm->PortOpen());
    QVERIFY(ch.timer->isActive());
    QCOMPARE(ch.lib.writeTimeoutMs, 100u);
}

void tst_cComm::modeWord_data() {
    QTest::addColumn<int>("firstStop");
    QTest::addColumn<int>("firstParity");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("mode");

    // The mode word is a sum: 0x03 as the base, 0x04 more for two stop bits, and 0x08 for odd or
    // 0x18 for even parity. Two stops with even parity gives 0x03 + 0x04 + 0x18 = 0x1F.
    QTest::newRow("one stop, none") << 0 << 0 << 0 << 0 << 0x03;
    QTest::newRow("one stop, odd") << 0 << 0 << 0 << 1 << 0x0B;
    QTest::newRow("one stop, even") << 0 << 0 << 0 << 2 << 0x1B;
    QTest::newRow("two stops, none") << 0 << 0 << 1 << 0 << 0x07;
    QTest::newRow("two stops, odd") << 0 << 0 << 1 << 1 << 0x0F;
    QTest::newRow("two stops, even") << 0 << 0 << 1 << 2 << 0x1F;
    // Out-of-range arguments keep the codes of the previous call.
    QTest::newRow("2 and 3 after two stops, even") << 1 << 2 << 2 << 3 << 0x1F;
    QTest::newRow("2 and 3 after one stop, odd") << 0 << 1 << 2 << 3 << 0x0B;
    // The two arguments are judged separately. The -1 keeps the earlier two stops, while the valid
    // parity 0 replaces odd: 0x03 + 0x04 = 0x07.
    QTest::newRow("-1 stop after two stops, parity 0") << 1 << 1 << -1 << 0 << 0x07;
    // A firstStop of -1 skips the earlier open, so this row shows the codes a new channel starts
    // with.
    QTest::newRow("2 and 3 at first") << -1 << -1 << 2 << 3 << 0x03;
}

void tst_cComm::modeWord() {
    QFETCH(int, firstStop);
    QFETCH(int, firstParity);
    QFETCH(int, stop);
    QFETCH(int, parity);
    QFETCH(int, mode);
    Channel ch;
    if (firstStop >= 0) {
        // The first open plants the codes to be remembered. It has to be closed again, or the
        // second open would return AlreadyOpen without reaching the library.
        QCOMPARE(ch.comm->OpenComm(1, 9600, firstStop, firstParity), OpenResult::Open);
        ch.comm->CloseComm();
    }
    // Drops the first open's log, so that the first Ioctl found below belongs to the second open.
    ch.lib.clearCalls();
    QCOMPARE(ch.comm->OpenComm(2, 19200, stop, parity), OpenResult::Open);
    QCOMPARE(ch.lib.callsTo(R::Ioctl).value(0), call(R::Ioctl, {2, 13, mode}));
}

void tst_cComm::openWhileOpen() {
    Channel ch;
    QCOMPARE(ch.comm->OpenComm(1, 9600, 1, 2), OpenResult::Open);
    ch.lib.clearCalls();
    // At 20 ms a wrongly restarted timer would tick at 70 instead of 50, which the read check
    // below would catch.
    ch.clock.advance(20);

    QCOMPARE(ch.comm->OpenComm(5, 600, 0, 1), OpenResult::AlreadyOpen);
    QVERIFY(ch.lib.calls.isEmpty());
    QVERIFY(ch.comm->PortOpen());
    // The poll timer was not restarted: its first tick is still at 50.
    ch.clock.advance(30);
    QCOMPARE(ch.lib.callsTo(R::Read).value(0), call(R::Read, {1, 1024}));

    // Nothing changed: the port is still 1, the codes still two stops and even parity.
    ch.comm->CloseComm();
    QCOMPARE(ch.lib.calls.last(), call(R::Close, {1}));
    // Stop 9 and parity 9 are out of range, so this open exposes the remembered codes: 0x1F from
    // the first open's 1 and 2, not the 0x0B that the refused call's 0 and 1 would have left.
    QCOMPARE(ch.comm->OpenComm(7, 1200, 9, 9), OpenResult::Open);
    QCOMPARE(ch.lib.callsTo(R::Ioctl).value(0), call(R::Ioctl, {7, 7, 0x1F}));
}

void tst_cComm::setupRefusal_data() {
    QTest::addColumn<SerialRoutine>("routine");
    QTest::addColumn<SerialResult>("code");
    QTest::addColumn<QList<SerialRoutine>>("routines");

    // Setup ends at the first routine that fails and then closes the port. The close is made even
    // when the open itself was what failed.
    QTest::newRow("open") << R::Open << SerialResult::BadPort << QList<R>{R::Open, R::Close};
    QTest::newRow("ioctl") << R::Ioctl << SerialResult::BadParameter
                           << QList<R>{R::Open, R::Ioctl, R::Close};
    QTest::newRow("flow control") << R::FlowCtrl << SerialResult::Refused
                                  << QList<R>{R::Open, R::Ioctl, R::FlowCtrl, R::Close};
    QTest::newRow("DTR") << R::Dtr << SerialResult::Refused
                         << QList<R>{R::Open, R::Ioctl, R::FlowCtrl, R::Dtr, R::Close};
    QTest::newRow("RTS") << R::Rts << SerialResult::Gone
                         << QList<R>{R::Open, R::Ioctl, R::FlowCtrl, R::Dtr, R::Rts, R::Close};
}

void tst_cComm::setupRefusal() {
    QFETCH(SerialRoutine, routine);
    QFETCH(SerialResult, code);
    QFETCH(QList<SerialRoutine>, routines);
    Channel ch;
    // A first open and close leave the poll timer running.
    QCOMPARE(ch.comm->OpenComm(2, 9600, 0, 0), OpenResult::Open);
    ch.comm->CloseComm();
    QVERIFY(ch.timer->isActive());
    ch.lib.clearCalls();

    // Set after the first open and close, which need the library to succeed.
    ch.lib.setResult(routine, code);
    QCOMPARE(ch.comm->OpenComm(5, 9600, 0, 0), OpenResult::Refused);
    QCOMPARE(ch.lib.routines(), routines);
    QCOMPARE(ch.lib.calls.last(), call(R::Close, {5}));
    QVERIFY(!ch.comm->PortOpen());
    QVERIFY(!ch.lib.isOpen(5));
    // A refusal by the library stops the poll timer, even one left running by an earlier open. An
    // unsupported rate, as in openRate, leaves it running.
    QVERIFY(!ch.timer->isActive());
    // Ten poll intervals pass, so a timer that was still bound and running would show up as reads.
    ch.clock.advance(500);
    QVERIFY(ch.lib.callsTo(R::Read).isEmpty());
}

void tst_cComm::setupWriteTimeout_data() {
    QTest::addColumn<long>("baud");
    QTest::addColumn<int>("timeout");

    // The timeout is three times the milliseconds per bit, rounded to a whole number first and to
    // even on a half, but at least 100. At 30 baud 1000 / 30 rounds to 33 and 99 is raised to 100;
    // at 29 it is 34 * 3 = 102.
    QTest::newRow("9600") << 9600L << 100;
    QTest::newRow("50") << 50L << 100;
    QTest::newRow("30: 33 ms per bit") << 30L << 100;
    QTest::newRow("29: 34 ms per bit") << 29L << 102;
    QTest::newRow("16: 62.5 rounds to even 62") << 16L << 186;
    QTest::newRow("15: 66.7 rounds to 67") << 15L << 201;
    QTest::newRow("1") << 1L << 3000;
    QTest::newRow("0: taken as 1 ms per bit") << 0L << 100;
    QTest::newRow("negative") << -3L << 100;
}

void tst_cComm::setupWriteTimeout() {
    QFETCH(long, baud);
    QFETCH(int, timeout);
    Channel ch;
    // The open asks for 9600 while the library reports another rate, so the timeout can only come
    // out right if it is based on the reported one.
    ch.lib.baud = baud;
    QCOMPARE(ch.comm->OpenComm(1, 9600, 0, 0), OpenResult::Open);
    QCOMPARE(ch.lib.calls.last(), call(R::SetWriteTimeouts, {1, timeout}));
}

void tst_cComm::sendTimeouts_data() {
    QTest::addColumn<long>("baud"); // what the library reports when sending
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("timeout");

    // The timeout is 512 times the unrounded milliseconds per bit, rounded at the end, and at
    // least 512. At 600 baud 512000 / 600 gives 853; rounding 1.67 to 2 first, as the setup
    // timeout does, would give 1024. At 1200 the result of 427 is raised to 512.
    QTest::newRow("9600") << 9600L << 100 << 512;
    QTest::newRow("1200") << 1200L << 100 << 512;
    QTest::newRow("600") << 600L << 100 << 853;
    QTest::newRow("300") << 300L << 100 << 1707;
    QTest::newRow("150") << 150L << 100 << 3413;
    QTest::newRow("134") << 134L << 100 << 3821;
    QTest::newRow("110") << 110L << 100 << 4655;
    QTest::newRow("75") << 75L << 100 << 6827;
    QTest::newRow("50") << 50L << 100 << 10240;
    QTest::newRow("0: taken as 1 ms per bit") << 0L << 100 << 512;
    // Differs from the 100 that opening sets, so a send that put back a constant instead of the
    // value it had read would fail here.
    QTest::newRow("saved value other than 100") << 600L << 4321 << 853;
}

void tst_cComm::sendTimeouts() {
    QFETCH(long, baud);
    QFETCH(int, saved);
    QFETCH(int, timeout);
    Channel ch;
    QCOMPARE(ch.comm->OpenComm(6, 9600, 0, 0), OpenResult::Open);
    // Both values are changed after the open, so the send has to ask the library for them again
    // and cannot reuse what it saw at setup.
    ch.lib.writeTimeoutMs = std::uint32_t(saved);
    ch.lib.baud = baud;
    ch.lib.clearCalls();

    // The length is given because the frame contains zero bytes; without it the array would end
    // after two bytes.
    const QByteArray frame("\x01\x03\x00\x00\x00\x05\x85\xC9", 8);
    ch.comm->SendData(Bytes(frame.begin(), frame.end()));
    // The longer timeout must be in force before the write and the saved one back after it, so the
    // current value is read first.
    const QList<Call> expected = {
        call(R::GetWriteTimeouts, {6}),          call(R::GetBaud, {6}),
        call(R::SetWriteTimeouts, {6, timeout}), call(R::Write, {6, 8}, frame),
        call(R::SetWriteTimeouts, {6, saved}),
    };
    QCOMPARE(ch.lib.calls, expected);
    // The fake records the timeout in force at each write, which proves that the temporary value
    // applied to the write itself.
    QCOMPARE(ch.lib.writes.value(0).timeoutMs, std::uint32_t(timeout));
    QCOMPARE(ch.lib.writeTimeoutMs, std::uint32_t(saved));
}

void tst_cComm::sendReportsEveryOutcome_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<SerialResult>("writeResult");

    QTest::newRow("open, write succeeds") << true << SerialResult::Ok;
    QTest::newRow("open, write refused") << true << SerialResult::Refused;
    QTest::newRow("open, device gone") << true << SerialResult::Gone;
    QTest::newRow("closed, write fails") << false << SerialResult::BadPort;
}

void tst_cComm::sendReportsEveryOutcome() {
    QFETCH(bool, open);
    QFETCH(SerialResult, writeResult);
    Channel ch;
    if (open)
        QCOMPARE(ch.comm->OpenComm(2, 9600, 0, 0), OpenResult::Open);
    // Set after the open. In the closed row the write is still passed to the library, and its
    // failure is what SendData returns.
    ch.lib.setResult(R::Write, writeResult);

    const Bytes frame = {0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};
    QList<Bytes> sent;
    QList<Call> lastCallAtEvent;
    QStringList events;
    QObject::connect(ch.comm.get(), &cComm::OnSend, [&](const Bytes& bytes) {
        sent.append(bytes);
        // Captures the latest library call at the moment of OnSend, to show that restoring the
        // timeout, and any close, came before the listener ran.
        lastCallAtEvent.append(ch.lib.calls.last());
        events << "OnSend";
    });
    QObject::connect(ch.comm.get(), &cComm::OnPortGone, [&](std::int32_t port) {
        // Asks PortOpen inside the handler: the channel already counts as closed when it reports
        // the port gone, so a listener sees the final state.
        events << QString("OnPortGone %1, open %2").arg(port).arg(ch.comm->PortOpen());
    });
    const bool taken = ch.comm->SendData(frame);

    QCOMPARE(ch.lib.writes.size(), 1);
    QCOMPARE(ch.lib.writes[0].bytes, toQByteArray(frame));
    QCOMPARE(sent, QList<Bytes>{frame});
    QCOMPARE(taken, writeResult == SerialResult::Ok);
    // A write that fails on the open port closes it, once the saved timeout is back; OnSend
    // is raised last whatever the outcome.
    const bool closes = open && writeResult != SerialResult::Ok;
    const QStringList expected =
        closes ? QStringList{"OnPortGone 2, open 0", "OnSend"} : QStringList{"OnSend"};
    QCOMPARE(events, expected);
    QCOMPARE(ch.comm->PortOpen(), open && !closes);
    QCOMPARE(lastCallAtEvent.value(0).routine, closes ? R::Close : R::SetWriteTimeouts);
    if (closes) {
        // The timeout is put back first and the port closed second; after the close there would be
        // no open port to restore it on.
        const QList<Call> tail = ch.lib.calls.mid(ch.lib.calls.size() - 2);
        QCOMPARE(tail.value(0).routine, R::SetWriteTimeouts);
        QCOMPARE(tail.value(1), call(R::Close, {2}));
    }
}

void tst_cComm::silenceRule_data() {
    // Poll ticks at 50, 100, 150, ... ms; a burst ready at a time is read at the next tick (or
    // by the deadline's own step). The silence counts from when the newest byte read became
    // readable: OnComm comes at the first ms more than 100 ms after it.
    QTest::addColumn<QList<int>>("burstAt");
    QTest::addColumn<QList<int>>("burstLen");
    QTest::addColumn<bool>("takeOnEvent");
    QTest::addColumn<QList<qint64>>("eventAt");
    QTest::addColumn<QList<int>>("burstsPerFrame");

    // The bytes arrive and are read at 50. At 150 the silence is exactly 100 ms, which is not
    // enough, so the event comes at 151.
    QTest::newRow("exactly 100 ms of silence raises nothing")
        << QList<int>{50} << QList<int>{8} << true << QList<qint64>{151} << QList<int>{1};
    // Read at 100, but counted from 51: 51 + 101 = 152. Counting from the read would give 201.
    QTest::newRow("ready just after a tick: counted from its arrival")
        << QList<int>{51} << QList<int>{5} << true << QList<qint64>{152} << QList<int>{1};
    QTest::newRow("ready between ticks")
        << QList<int>{61} << QList<int>{5} << true << QList<qint64>{162} << QList<int>{1};
    QTest::newRow("bursts 80 ms apart: one frame")
        << QList<int>{50, 130} << QList<int>{4, 6} << true << QList<qint64>{231} << QList<int>{2};
    // The tick at 150 reads the second burst while the silence is still exactly 100 ms, so the
    // frame goes on and ends at 150 + 101 = 251.
    QTest::newRow("bursts 100 ms apart: one frame")
        << QList<int>{50, 150} << QList<int>{4, 6} << true << QList<qint64>{251} << QList<int>{2};
    // The deadline's step reads once more: the second burst came after the last poll tick.
    QTest::newRow("bursts 99 ms apart, the second read at the deadline")
        << QList<int>{60, 159} << QList<int>{4, 6} << true << QList<qint64>{260} << QList<int>{2};
    QTest::newRow("bursts 200 ms apart, taken each time")
        << QList<int>{50, 250} << QList<int>{4, 6} << true << QList<qint64>{151, 351}
        << QList<int>{1, 1};
    // Two events but one frame taken: without a GetData in between, the second burst is added
    // behind the first.
    QTest::newRow("bursts 200 ms apart, taken after the second")
        << QList<int>{50, 250} << QList<int>{4, 6} << false << QList<qint64>{151, 351}
        << QList<int>{2};
    QTest::newRow("bursts 120 ms apart between ticks: two frames")
        << QList<int>{60, 180} << QList<int>{4, 6} << true << QList<qint64>{161, 281}
        << QList<int>{1, 1};
    QTest::newRow("a byte every 100 ms") << QList<int>{50, 150, 250, 350} << QList<int>{1, 1, 1, 1}
                                         << true << QList<qint64>{451} << QList<int>{4};
    // Taken 1024 bytes per tick; the frame cannot end while a read fills the chunk.
    QTest::newRow("3000 bytes at once: 1024 per tick")
        << QList<int>{50} << QList<int>{3000} << true << QList<qint64>{151} << QList<int>{1};
    // Five reads are needed, from 50 to 250, and the first four are full. By the fifth, with 904
    // bytes, the silence is already 200 ms, so the event comes in that same tick.
    QTest::newRow("5000 bytes at once: ends at the tick that takes the rest")
        << QList<int>{50} << QList<int>{5000} << true << QList<qint64>{250} << QList<int>{1};
    // The reads at 50 and 100 are both full, so the channel cannot yet know it has everything. The
    // empty read at 150 settles it, and the event follows at 151.
    QTest::newRow("exactly two chunks: the next read finds nothing")
        << QList<int>{50} << QList<int>{2048} << true << QList<qint64>{151} << QList<int>{1};
}

void tst_cComm::silenceRule() {
    QFETCH(QList<int>, burstAt);
    QFETCH(QList<int>, burstLen);
    QFETCH(bool, takeOnEvent);
    QFETCH(QList<qint64>, eventAt);
    QFETCH(QList<int>, burstsPerFrame);
    Channel ch;
    ch.takeOnEvent = takeOnEvent;
    QCOMPARE(ch.comm->OpenComm(1, 9600, 0, 0), OpenResult::Open);
    QList<QByteArray> bursts;
    for (int i = 0; i < burstAt.size(); ++i) {
        bursts.append(pattern(burstLen[i], i + 1));
        ch.lib.receive(burstAt[i], bursts.last());
    }

    // Runs well past the latest expected event, at 451, so a surplus event would be caught too.
    ch.clock.advance(2000);
    QCOMPARE(ch.events, eventAt);
    if (!takeOnEvent)
        ch.frames.append(ch.take());
    QList<QByteArray> expected;
    // Joins the bursts in order of arrival, as many for each frame as the row says. takeFirst uses
    // them up, so the next frame starts with the following burst.
    for (int n : burstsPerFrame) {
        QByteArray frame;
        for (int i = 0; i < n; ++i)
            frame += bursts.takeFirst();
        expected.append(frame);
    }
    QCOMPARE(ch.frames, expected);
    QCOMPARE(ch.comm->DataLen(), 0);
    // No read ever asked for more than the chunk.
    for (const Call& read : ch.lib.callsTo(R::Read))
        QVERIFY(read.bytes.size() <= 1024);
}

void tst_cComm::tickCounterWrap_data() {
    // The counter reads tickBase + virtual ms; the frame's bytes come in at 20 ms and are
    // read at 50 ms; OnComm is due at 121 ms.
    QTest::addColumn<quint32>("tickBase");

    QTest::newRow("no wrap") << quint32(0);
    // A base of 0xFFFFFFFF - n brings the counter to 0 at virtual ms n + 1, here 31. The arrival
    // at 20 is stamped 0xFFFFFFF5 and the counter reads 90 at 121; the unsigned difference is
    // still 101, while comparing the stamps by size would go wrong.
    QTest::newRow("wraps between arrival and read") << quint32(0xFFFFFFFFu - 30);
    QTest::newRow("wraps between read and the gap") << quint32(0xFFFFFFFFu - 80);
    QTest::newRow("read at the last ms before the wrap") << quint32(0xFFFFFFFFu - 49);
    QTest::newRow("read at 0") << quint32(0xFFFFFFFFu - 49 + 1);
    // The counter is at its maximum at 120 and reads 0 at 121, the very step that has to raise the
    // event.
    QTest::newRow("wraps at the deadline") << quint32(0xFFFFFFFFu - 120);
    QTest::newRow("wraps at exactly 100 ms of silence") << quint32(0xFFFFFFFFu - 119);
}

void tst_cComm::tickCounterWrap() {
    QFETCH(quint32, tickBase);
    Channel ch(tickBase);
    ch.takeOnEvent = true;
    QCOMPARE(ch.comm->OpenComm(1, 9600, 0, 0), OpenResult::Open);
    ch.lib.receive(20, pattern(8, 3));
    ch.clock.advance(1000);
    QCOMPARE(ch.events, QList<qint64>{121});
    QCOMPARE(ch.frames, QList<QByteArray>{pattern(8, 3)});
}

void tst_cComm::closeWhileReceiving_data() {
    // 10 bytes ready every 50 ms from 50 to 400 on port 1; reads at 50 and 100 get some.
    QTest::addColumn<int>("reopenPortAt"); // -1: stays closed; else opens port 2 then
    QTest::addColumn<QList<qint64>>("eventAt");

    // The last bytes read came in at 100, so the frame ends at 201 although the port was closed at
    // 120. Closing neither drops the held bytes nor cancels the deadline.
    QTest::newRow("closed") << -1 << QList<qint64>{201};
    // Opening restarts the poll timer (ticks 180, 230, ...) and keeps the bytes held.
    QTest::newRow("reopened on another port") << 130 << QList<qint64>{201};
}

void tst_cComm::closeWhileReceiving() {
    QFETCH(int, reopenPortAt);
    QFETCH(QList<qint64>, eventAt);
    Channel ch;
    QCOMPARE(ch.comm->OpenComm(1, 9600, 0, 0), OpenResult::Open);
    for (int at = 50; at <= 400; at += 50)
        ch.lib.receive(at, pattern(10, at), 1);

    // Stops after the reads at 50 and 100, before the burst due at 150.
    ch.clock.advance(120);
    ch.comm->CloseComm();
    QVERIFY(!ch.comm->PortOpen());
    QVERIFY(!ch.lib.isOpen(1));
    QVERIFY(ch.timer->isActive());
    if (reopenPortAt >= 0) {
        ch.clock.advanceTo(reopenPortAt);
        QCOMPARE(ch.comm->OpenComm(2, 9600, 0, 0), OpenResult::Open);
        QCOMPARE(ch.comm->DataLen(), 20);
    }
    ch.clock.advance(2000);
    QCOMPARE(ch.events, eventAt);
    // The bursts from 150 on belong to port 1, which is closed by then, so they must not appear in
    // the frame, not even after port 2 is opened.
    QCOMPARE(ch.take(), pattern(10, 50) + pattern(10, 100));
}

void tst_cComm::lateTicks_data() {
    // The poll timer's ticks come when the row says, however late; bytes become readable at
    // the given times. OnComm stays inside (100, 180] ms after the last byte came in.
    QTest::addColumn<QList<int>>("burstAt");
    QTest::addColumn<QList<int>>("tickAt");
    QTest::addColumn<QList<qint64>>("eventAt");

    QTest::newRow("on time") << QList<int>{10} << QList<int>{50, 100, 150} << QList<qint64>{111};
    QTest::newRow("first tick 45 ms late")
        << QList<int>{10} << QList<int>{95} << QList<qint64>{111};
    QTest::newRow("first tick at exactly 100 ms of silence")
        << QList<int>{10} << QList<int>{110} << QList<qint64>{111};
    // At the first tick the bytes are already 140 ms old, so they are read and reported in one
    // step.
    QTest::newRow("first tick past the gap: at once")
        << QList<int>{10} << QList<int>{150} << QList<qint64>{150};
    // One read returns both bursts, and the newer one, from 90, sets the deadline: 90 + 101 = 191.
    QTest::newRow("late tick takes two bursts: counted from the second")
        << QList<int>{10, 90} << QList<int>{100} << QList<qint64>{191};
    // The tick at 50 reads the first burst, due at 111. The deadline's own step at 111 finds the
    // bytes from 100 and waits on until 201.
    QTest::newRow("no tick after the first: the deadline reads the rest")
        << QList<int>{10, 100} << QList<int>{50} << QList<qint64>{201};
}

void tst_cComm::lateTicks() {
    QFETCH(QList<int>, burstAt);
    QFETCH(QList<int>, tickAt);
    QFETCH(QList<qint64>, eventAt);
    Channel ch;
    ch.takeOnEvent = true;
    QCOMPARE(ch.comm->OpenComm(1, 9600, 0, 0), OpenResult::Open);
    // Stopped after the open, which would have started it again.
    ch.timer->stop(); // ticks come by hand below
    QByteArray all;
    for (int i = 0; i < burstAt.size(); ++i) {
        all += pattern(4, i);
        ch.lib.receive(burstAt[i], pattern(4, i));
    }
    for (int at : tickAt) {
        ch.clock.advanceTo(at);
        // Raises the tick signal directly, so the poll step runs at the row's time. The silence
        // deadline is not driven by this timer and still fires while the clock advances.
        emit ch.timer->tick();
    }
    ch.clock.advance(1000);
    QCOMPARE(ch.events, eventAt);
    QCOMPARE(ch.frames, QList<QByteArray>{all});
}

void tst_cComm::vanishedPort_data() {
    // 6 bytes come in at 20 (while the device is there) and are read at 50; the library
    // reports the device gone from the given time on.
    QTest::addColumn<int>("goneAt");
    QTest::addColumn<QList<qint64>>("eventAt");

    // The tick at 100 finds the device gone and closes the port, yet the six bytes from 20 are
    // still reported at 121.
    QTest::newRow("after the frame is in") << 60 << QList<qint64>{121};
    QTest::newRow("after the frame was delivered") << 300 << QList<qint64>{121};
    QTest::newRow("before anything came") << 10 << QList<qint64>{};
}

void tst_cComm::vanishedPort() {
    QFETCH(int, goneAt);
    QFETCH(QList<qint64>, eventAt);
    Channel ch;
    ch.takeOnEvent = true;
    QCOMPARE(ch.comm->OpenComm(3, 9600, 0, 0), OpenResult::Open);
    QList<QPair<qint64, int>> gone;
    QObject::connect(ch.comm.get(), &cComm::OnPortGone, [&](std::int32_t port) {
        gone.append({ch.clock.now(), port});
    });
    if (goneAt > 20) // bytes come only while the device is there
        ch.lib.receive(20, pattern(6, 1));
    // The clock moves first, so that polls up to and including goneAt still see a working device.
    ch.clock.advanceTo(goneAt);
    ch.lib.setResult(R::Read, SerialResult::Gone);
    // Opening fails as well, so that the attempt to reopen below is refused while the device is
    // away.
    ch.lib.setResult(R::Open, SerialResult::Gone);
    ch.clock.advance(1000);

    // Reported once, at the first poll tick that finds it gone; the port is closed.
    const qint64 tick = (goneAt / 50 + 1) * 50;
    // A tick at goneAt itself has already run when the result changes, so the next one counts: 60
    // gives 100, and 300 gives 350 rather than 300.
    const QList<QPair<qint64, int>> expectedGone{{tick, 3}};
    QCOMPARE(gone, expectedGone);
    QVERIFY(!ch.comm->PortOpen());
    QVERIFY(!ch.lib.isOpen(3));
    QVERIFY(ch.timer->isActive()); // polls on, as after any close
    // What had come in is still delivered.
    QCOMPARE(ch.events, eventAt);
    const QList<QByteArray> expectedFrames =
        eventAt.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{pattern(6, 1)};
    QCOMPARE(ch.frames, expectedFrames);
    // Closed: no further report, and an open is refused until the device is back.
    QCOMPARE(ch.comm->OpenComm(3, 9600, 0, 0), OpenResult::Refused);
    // With both results back to Ok the same channel opens and receives again; having reported the
    // port gone leaves no lasting state.
    ch.lib.setResult(R::Read, SerialResult::Ok);
    ch.lib.setResult(R::Open, SerialResult::Ok);
    QCOMPARE(ch.comm->OpenComm(3, 9600, 0, 0), OpenResult::Open);
    ch.lib.receive(ch.clock.now() + 10, pattern(3, 2));
    ch.clock.advance(1000);
    QCOMPARE(ch.frames.last(), pattern(3, 2));
    // Still one report after the further polls, the refused open and the reopening.
    QCOMPARE(gone.size(), 1);
}

void tst_cComm::receiveBufferFull_data() {
    QTest::addColumn<QList<int>>("burstLen"); // bursts 200 ms apart, no GetData in between
    QTest::addColumn<int>("held");

    // The buffer holds 20480 bytes. What arrives beyond that is dropped and the oldest bytes stay:
    // with 20000 and then 1500, the first 480 of the second burst fit and 1020 are lost.
    QTest::newRow("20480 fits") << QList<int>{20480} << 20480;
    QTest::newRow("one byte more") << QList<int>{20481} << 20480;
    QTest::newRow("25000 at once") << QList<int>{25000} << 20480;
    QTest::newRow("20000 then 1500") << QList<int>{20000, 1500} << 20480;
    QTest::newRow("20480 then 1") << QList<int>{20480, 1} << 20480;
}

void tst_cComm::receiveBufferFull() {
    QFETCH(QList<int>, burstLen);
    QFETCH(int, held);
    Channel ch;
    QCOMPARE(ch.comm->OpenComm(1, 9600, 0, 0), OpenResult::Open);
    QByteArray all;
    for (int i = 0; i < burstLen.size(); ++i) {
        const QByteArray burst = pattern(burstLen[i], i + 7);
        all += burst;
        // What is held before this burst is the total of the earlier ones, capped at the buffer
        // size.
        QCOMPARE(ch.comm->DataLen(), std::min<int>(all.size() - burst.size(), 20480));
        ch.lib.receive(ch.clock.now(), burst);
        // Drain at 1024 bytes per tick, then let the gap pass.
        ch.clock.advance(50 * (burstLen[i] / 1024 + 1) + 200);
        QVERIFY(ch.comm->DataLen() <= 20480);
    }
    // A full buffer does not stop the reading; the library is drained and the surplus discarded,
    // so stale bytes cannot turn up in a later frame.
    QCOMPARE(ch.lib.pendingBytes(), 0);
    // One event per burst even if none of it could be stored, as with the single byte after 20480.
    QCOMPARE(ch.events.size(), burstLen.size());
    QCOMPARE(ch.comm->DataLen(), held);
    QCOMPARE(ch.take(), all.left(held));

    // The next frame starts at the buffer's front again.
    ch.lib.receive(ch.clock.now(), pattern(6, 99));
    ch.clock.advance(300);
    QCOMPARE(ch.take(), pattern(6, 99));
}

void tst_cComm::getDataWithNothingHeld_data() {
    QTest::addColumn<QByteArray>("frame"); // received and taken first; empty: none
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("never received") << QByteArray() << QByteArray(1, '\0');
    // Taking a frame resets the length but not the contents, and an empty GetData returns one byte
    // from the front, here 0xAB.
    QTest::newRow("after a frame: its first byte")
        << QByteArray("\xAB\xCD\xEF", 3) << QByteArray("\xAB", 1);
    // The empty result equals the frame just taken, so a caller cannot tell them apart by the
    // bytes and has to ask DataLen.
    QTest::newRow("after a one-byte frame") << QByteArray("\x7E", 1) << QByteArray("\x7E", 1);
}

void tst_cComm::getDataWithNothingHeld() {
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, result);
    Channel ch;
    QCOMPARE(ch.comm->OpenComm(1, 9600, 0, 0), OpenResult::Open);
    if (!frame.isEmpty()) {
        ch.lib.receive(0, frame);
        ch.clock.advance(300);
        QCOMPARE(ch.events.size(), 1);
        QCOMPARE(ch.take(), frame);
    }
    QCOMPARE(ch.take(), result);
    QCOMPARE(ch.comm->DataLen(), 0);
    // Asked twice, because an empty GetData must not use up or change anything.
    QCOMPARE(ch.take(), result);
}

void tst_cComm::portList_data() {
    QTest::addColumn<QList<int>>("openable");

    QTest::newRow("none") << QList<int>{};
    QTest::newRow("1, 3 and 12") << QList<int>{1, 3, 12};
    QTest::newRow("100 alone") << QList<int>{100};
    QList<int> all;
    for (int port = 1; port <= 100; ++port)
        all.append(port);
    QTest::newRow("all") << all;
}

void tst_cComm::portList() {
    QFETCH(QList<int>, openable);
    Channel ch;
    ch.lib.setOpenablePorts(QSet<int>(openable.begin(), openable.end()));
    // Starts with the wrong size and with junk values, so the comparison proves that the list is
    // resized to 100 and the unused entries are set to 0.
    std::vector<std::int32_t> list(7, 55);

    QCOMPARE(ch.comm->GetComPortList(list), std::int32_t(openable.size()));
    std::vector<std::int32_t> expected(100, 0);
    // Found ports are packed at the front in the order they are probed. The rows list them in
    // ascending order to match that.
    std::copy(openable.begin(), openable.end(), expected.begin());
    QCOMPARE(list, expected);

    QList<Call> calls;
    for (int port = 1; port <= 100; ++port)
        calls << call(R::Open, {port}) << call(R::Close, {port});
    // Each number from 1 to 100 is opened and closed again, including those whose open failed.
    QCOMPARE(ch.lib.calls, calls);
    for (int port : openable)
        QVERIFY(!ch.lib.isOpen(port));
}

void tst_cComm::closeWhenNothingOpen() {
    Channel ch;
    ch.comm->CloseComm();
    // The close is passed on without checking for an open port, using the number 1 that a new
    // channel starts with.
    QCOMPARE(ch.lib.calls, QList<Call>{call(R::Close, {1})});
    QVERIFY(!ch.comm->PortOpen());
    // Closing does not touch the poll timer.
    QCOMPARE(ch.comm->OpenComm(3, 9600, 0, 0), OpenResult::Open);
    ch.comm->CloseComm();
    ch.comm->CloseComm();
    QVERIFY(ch.timer->isActive());
}

void tst_cComm::release_data() {
    QTest::addColumn<bool>("timerGoneFirst");
    QTest::newRow("timer alive") << false;
    QTest::newRow("timer released before the channel") << true;
}

void tst_cComm::release() {
    QFETCH(bool, timerGoneFirst);
    Channel ch;
    QCOMPARE(ch.comm->OpenComm(9, 9600, 0, 0), OpenResult::Open);
    ch.lib.receive(10, pattern(4, 1));
    // The bytes from 10 were read at 50 and their event is due at 111, so the channel is destroyed
    // with a frame still pending.
    ch.clock.advance(60);
    ch.lib.clearCalls();

    // The channel does not own the timer, so its destructor must cope with the timer having been
    // destroyed before it.
    if (timerGoneFirst)
        ch.timer.reset();
    ch.comm.reset();
    // Destroying the channel closes the port and makes no other library call.
    QCOMPARE(ch.lib.calls, QList<Call>{call(R::Close, {9})});
    QVERIFY(!ch.lib.isOpen(9));
    if (!timerGoneFirst) {
        QVERIFY(!ch.timer->isActive());
        // A later start of the host's timer reaches no channel.
        ch.timer->start();
    }
    // Long enough for the pending deadline at 111 and ten timer intervals; either reaching the
    // destroyed channel could add a call to the log.
    ch.clock.advance(500);
    QCOMPARE(ch.lib.calls.size(), 1);
}

// A main function without GUI support is enough, as nothing here needs a display. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_cComm)
#include "tst_ccomm.moc"
