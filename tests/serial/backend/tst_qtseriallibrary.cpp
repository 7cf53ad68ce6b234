/*
 * Runs the serial library and the channel on top of it against pseudo-terminals, in real time and
 * on a real event loop. A test plays the far device on the master side; its bytes come out either
 * through a Channel, whose poll timer leads to OnComm, or through direct sio_ calls on a bare
 * QtSerialLibrary. Because time is real, the tests wait for a condition with a generous limit
 * instead of expecting an exact moment. A message handler installed before the first test counts
 * the serial log messages for all tests, which compare the counts before and after a step.
 */
#include "platform/qtclock.h"
#include "platform/qttimer.h"
#include "serial/backend/portmap.h"
#include "serial/backend/qtseriallibrary.h"
#include "serial/ccomm.h"
#include "support/linepacewriter.h"
#include "support/pseudoterminal.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 10000; // generous bound for conditions on the real event loop

// The size goes along with the pointer, so zero bytes inside a frame are kept instead of ending
// it.
QByteArray toBytes(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// Where char is signed, a byte held as -1 converts to 0xFF, so the values survive the change of
// type.
std::vector<std::uint8_t> toVector(const QByteArray& b) {
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// Includes the bytes a terminal may act on or change when it is not in raw mode, such as 0x03,
// 0x0A, 0x0D, 0x11 and 0x13.
QByteArray allByteValues() {
    QByteArray bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<char>(i);
    return bytes;
}

// Counts the messages of the serial logging category (all levels switched on).
struct SerialLogCounter {
    // Static because Qt takes a plain function pointer as its message handler and passes it no
    // object. The counts are not reset between tests, so a test must work with differences.
    static inline int messages = 0;
    // Counts whatever is neither debug nor info, so critical messages are included.
    static inline int warnings = 0;
    static inline QtMessageHandler previous = nullptr;
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (context.category && qstrcmp(context.category, "mk64d.serial") == 0) {
            ++messages;
            if (type != QtDebugMsg && type != QtInfoMsg)
                ++warnings;
            // Serial messages stop here and do not reach the test log; the other categories go on
            // to the earlier handler.
            return;
        }
        // Still null if a message arrives after the handler was installed but before initTestCase
        // has stored the returned pointer.
        if (previous)
            previous(type, context, text);
    }
};

// One channel on the real backend and the Qt platform, with its port list from `devices`.
struct Channel {
    // The first entry of `devices` is port 1. The channel gets its poll timer through InitObject,
    // and the two connections below record what it delivers and how often it polls.
    explicit Channel(const QStringList& devices)
        : library(PortMap(devices)), comm(library, clock, timers) {
        comm.InitObject(&timer);
        QObject::connect(&comm, &cComm::OnComm, [this] {
            ++events;
            // Copied out inside the event, so frames.at(0) stays what the first event delivered
            // whatever arrives later.
            frames.push_back(toBytes(comm.GetData()));
        });
        // Lets a test wait for a number of polls instead of a length of time.
        QObject::connect(&timer, &Timer::tick, [this] { ++ticks; });
    }
    // The order of these members matters: comm is built from library, clock and timers and is
    // given the timer, so it must be declared after them and is then destroyed before them.
    QtSerialLibrary library;
    QtClock clock;
    QtTimerFactory timers;
    QtTimer timer;
    cComm comm;
    int events = 0;
    int ticks = 0;
    QList<QByteArray> frames;
};

} // namespace

// A test that needs a device makes its own pseudo-terminal and declares it before the library or
// channel that opens it, so the opener is destroyed first and no test depends on the device of
// another.
class tst_QtSerialLibrary : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void openCommAt9600();
    void allByteValuesPassBothWays();
    void frameAtLinePaceIsOneOnComm_data();
    void frameAtLinePaceIsOneOnComm();
    void heldPortIsRefused_data();
    void heldPortIsRefused();
    void vanishedPeer();
    void vanishedDeviceRefusesReadAndWrite();
    void floodIsBoundedAndCounted();
    void readAgeFromArrival();
    void lineSettingsOnPty_data();
    void lineSettingsOnPty();
    void refusalCountsAsDoneOnPtyOnly_data();
    void refusalCountsAsDoneOnPtyOnly();
    void readTakesInBytesWithoutEventLoop();
    void portListOnRealDevices();
    void writeIsBoundedByTimeout();
};

void tst_QtSerialLibrary::initTestCase() {
    // With debug messages off, the limit on the number of messages in vanishedPeer could be met
    // without showing anything.
    QLoggingCategory::setFilterRules(QStringLiteral("mk64d.serial.debug=true"));
    SerialLogCounter::previous = qInstallMessageHandler(&SerialLogCounter::handler);
}

void tst_QtSerialLibrary::cleanupTestCase() {
    qInstallMessageHandler(SerialLogCounter::previous);
}

void tst_QtSerialLibrary::openCommAt9600() {
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Channel ch({pty.devicePath()});
    QCOMPARE(ch.comm.OpenComm(1, 9600, 0, 0), OpenResult::Open);
    QVERIFY(ch.comm.PortOpen());
    QVERIFY(ch.timer.isActive());
    QVERIFY(ch.library.isPseudoTerminal(1));
    QCOMPARE(ch.library.sio_getbaud(1), 9600L);

    // The starting values differ from the expected ones, so a lineSettings that fills in nothing
    // cannot pass.
    unsigned speed = 0, charSize = 0;
    bool twoStop = true;
    QVERIFY(pty.lineSettings(speed, twoStop, charSize));
    QCOMPARE(speed, unsigned(B9600));
    QCOMPARE(charSize, unsigned(CS8));
    QVERIFY(!twoStop);

    ch.comm.CloseComm();
    QVERIFY(!ch.comm.PortOpen());
    // Closed means released: the device opens again.
    QCOMPARE(ch.comm.OpenComm(1, 19200, 1, 0), OpenResult::Open);
    QVERIFY(pty.lineSettings(speed, twoStop, charSize));
    QCOMPARE(speed, unsigned(B19200));
    // The third argument of OpenComm was 0 before and is 1 now, which shows up as two stop bits;
    // nothing of the first setup is left over.
    QVERIFY(twoStop);
}

void tst_QtSerialLibrary::allByteValuesPassBothWays() {
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Channel ch({pty.devicePath()});
    QCOMPARE(ch.comm.OpenComm(1, 9600, 0, 0), OpenResult::Open);
    const QByteArray all = allByteValues();

    ch.comm.SendData(toVector(all));
    QByteArray seen;
    // The macro evaluates its expression repeatedly and maybe several times per round. That does
    // no harm here: bytes read once are gone from the terminal, so each evaluation adds just the
    // new ones to `seen`.
    QTRY_COMPARE_WITH_TIMEOUT((seen += pty.readAvailable()).size(), all.size(), WaitMs);
    QCOMPARE(seen, all);

    QVERIFY(pty.write(all));
    // If the 256 bytes were split, the first part would already satisfy this wait, and the
    // comparison of the frame would then fail.
    QTRY_COMPARE_WITH_TIMEOUT(ch.events, 1, WaitMs);
    QCOMPARE(ch.frames.at(0), all);
}

void tst_QtSerialLibrary::frameAtLinePaceIsOneOnComm_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("probe") << QByteArray::fromHex("0003000000058418");
    QTest::newRow("reply of five registers, 15 bytes")
        << QByteArray::fromHex("01030a00fd00f8012d1a2b0003b3c1");
    // Spans several poll ticks and more than one read.
    QByteArray longFrame;
    // As 7 is odd, the pattern runs through all 256 values before it repeats: i = 36 gives 252, i
    // = 37 gives 259 & 0xFF = 3. A lost or swapped byte therefore shows up in the comparison.
    for (int i = 0; i < 1100; ++i)
        longFrame.append(static_cast<char>((i * 7) & 0xFF));
    QTest::newRow("1100 bytes over many ticks") << longFrame;
}

void tst_QtSerialLibrary::frameAtLinePaceIsOneOnComm() {
    QFETCH(QByteArray, frame);
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Channel ch({pty.devicePath()});
    QCOMPARE(ch.comm.OpenComm(1, 9600, 0, 0), OpenResult::Open);

    LinePaceWriter writer(pty);
    bool writingWhenDelivered = false;
    // With |= the flag stays set once an event has come while the writer was still busy, which
    // would mean that a gap between two bytes was taken for the end of the frame.
    QObject::connect(&ch.comm, &cComm::OnComm, [&] { writingWhenDelivered |= writer.busy(); });
    // A signal spy waits in a real event loop, so the 1 ms pace of the writer holds.
    QSignalSpy delivered(&ch.comm, &cComm::OnComm);
    writer.send(frame);
    // The limit grows by 10 ms per byte: 1100 bytes get 10000 + 11000 = 21000 ms, ample for a pace
    // of 1 ms each.
    QVERIFY(delivered.wait(WaitMs + frame.size() * 10));
    QCOMPARE(ch.events, 1);
    QVERIFY(!writer.failed());
    QVERIFY(!writingWhenDelivered);
    QCOMPARE(ch.frames.at(0), frame);

    // The next frame is an event of its own with only its bytes.
    writer.send(frame.left(3));
    QVERIFY(delivered.wait(WaitMs));
    QCOMPARE(ch.events, 2);
    QCOMPARE(ch.frames.at(1), frame.left(3));
}

void tst_QtSerialLibrary::heldPortIsRefused_data() {
    QTest::addColumn<QString>("holder");
    QTest::newRow("another program's port") << "serialport";
    QTest::newRow("another library instance") << "library";
    QTest::newRow("same library, same device under a symlink") << "symlink";
}

void tst_QtSerialLibrary::heldPortIsRefused() {
    QFETCH(QString, holder);
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("com"));
    QVERIFY(QFile::link(pty.devicePath(), link));

    // Port 1 is the device itself, port 2 a symlink to it.
    Channel ch({pty.devicePath(), link});
    // Naming the device does not open it yet. The branches below let exactly one holder take it:
    // this port, the other library, or the channel's own library.
    QSerialPort other(pty.devicePath());
    QtSerialLibrary otherLibrary(PortMap({pty.devicePath()}));
    int port = 1;
    if (holder == "serialport") {
        QVERIFY(other.open(QIODevice::ReadWrite));
    } else if (holder == "library") {
        QCOMPARE(otherLibrary.sio_open(1), SerialResult::Ok);
    } else {
        QCOMPARE(ch.library.sio_open(1), SerialResult::Ok);
        QVERIFY(ch.library.sio_open(1) != SerialResult::Ok); // a second open of the same number
        // The device is held as port 1 and now asked for as port 2 under another path, so
        // comparing the path texts would not reveal the clash.
        port = 2;
    }

    QCOMPARE(ch.comm.OpenComm(port, 9600, 0, 0), OpenResult::Refused);
    QVERIFY(!ch.comm.PortOpen());
    QVERIFY(!ch.timer.isActive());

    // The holder keeps its port and can still talk to the device.
    if (holder == "library") {
        QCOMPARE(otherLibrary.sio_write(1, "ok", 2), 2);
    } else if (holder == "symlink") {
        QCOMPARE(ch.library.sio_write(1, "ok", 2), 2);
    } else {
        QCOMPARE(other.write("ok", 2), 2);
        // QSerialPort buffers what it is given, and this pushes it out without relying on the
        // event loop.
        QVERIFY(other.waitForBytesWritten(WaitMs));
    }
    QByteArray seen;
    QTRY_COMPARE_WITH_TIMEOUT(seen += pty.readAvailable(), QByteArray("ok"), WaitMs);
}

void tst_QtSerialLibrary::vanishedPeer() {
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Channel ch({pty.devicePath()});
    QList<int> gone;
    QObject::connect(&ch.comm, &cComm::OnPortGone, [&](std::int32_t port) { gone << port; });
    QCOMPARE(ch.comm.OpenComm(1, 9600, 0, 0), OpenResult::Open);
    // Makes sure the channel is really polling before the device is taken away.
    QTRY_VERIFY_WITH_TIMEOUT(ch.ticks >= 2, WaitMs);

    pty.closeMaster();
    // The channel's poll finds the device gone and closes the port, reporting it once.
    QTRY_COMPARE_WITH_TIMEOUT(gone, QList<int>{1}, WaitMs);
    QVERIFY(!ch.comm.PortOpen());
    QVERIFY(!ch.library.isGone(1)); // closed: nothing is held any more
    // Ten more polls: nothing is delivered, and the lost device is not reported over and over.
    const int messagesBefore = SerialLogCounter::messages;
    const int warningsBefore = SerialLogCounter::warnings;
    const int ticksBefore = ch.ticks;
    // Relies on the poll timer to keep ticking after the channel has closed the port.
    QTRY_VERIFY_WITH_TIMEOUT(ch.ticks >= ticksBefore + 10, WaitMs);
    // Two messages per poll would already make 20 over ten polls and fail; warnings must not
    // increase at all.
    QVERIFY2(SerialLogCounter::messages - messagesBefore < 20,
             qPrintable(QString::number(SerialLogCounter::messages - messagesBefore)));
    QCOMPARE(SerialLogCounter::warnings, warningsBefore);
    QCOMPARE(ch.events, 0);
    QCOMPARE(gone, QList<int>{1});
    char buffer[16];
    // BadPort and not Gone, because the channel has closed the port. countOf turns the result code
    // into the number that reads and writes return.
    QCOMPARE(ch.library.sio_read(1, buffer, sizeof buffer), countOf(SerialResult::BadPort));
    // The device is no more: it does not open again. Pseudo-terminal numbers are reused: a test
    // running beside this one may have a new pseudo-terminal under the same path, which opens.
    if (!QFileInfo::exists(pty.devicePath()))
        QCOMPARE(ch.comm.OpenComm(1, 9600, 0, 0), OpenResult::Refused);
}

void tst_QtSerialLibrary::vanishedDeviceRefusesReadAndWrite() {
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    // A bare library without a channel: no poll closes the port when the device vanishes, so the
    // state in between can be looked at.
    QtSerialLibrary lib(PortMap({pty.devicePath()}));
    QCOMPARE(lib.sio_open(1), SerialResult::Ok);
    QVERIFY(pty.write("ab"));
    char buffer[16];
    // The bytes must be in the library's queue before the master closes, or the outcome would
    // depend on what the terminal does with unread input at a hang-up.
    QTRY_COMPARE_WITH_TIMEOUT(lib.queuedBytes(1), 2, WaitMs);
    pty.closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(lib.isGone(1), WaitMs);
    // What had come in before is handed out first; then every read and write says gone.
    QCOMPARE(lib.sio_read(1, buffer, sizeof buffer), 2);
    QCOMPARE(QByteArray(buffer, 2), QByteArray("ab"));
    QCOMPARE(lib.sio_read(1, buffer, sizeof buffer), countOf(SerialResult::Gone));
    QCOMPARE(lib.sio_write(1, "x", 1), countOf(SerialResult::Gone));
    // A port whose device is gone is still held and has to be closed like any other.
    QCOMPARE(lib.sio_close(1), SerialResult::Ok);
}

void tst_QtSerialLibrary::floodIsBoundedAndCounted() {
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    QtSerialLibrary lib(PortMap({pty.devicePath()}));
    QCOMPARE(lib.sio_open(1), SerialResult::Ok);
    // Nobody reads the port: the peer writes 2 MB as fast as it can while the event loop runs.
    QByteArray chunk(4096, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i * 7);
    qint64 written = 0;
    const QDeadlineTimer bound(WaitMs);
    while (written < 2 * 1024 * 1024 && !bound.hasExpired()) {
        const ssize_t n =
            ::write(pty.masterFd(), chunk.constData(), static_cast<size_t>(chunk.size()));
        // A write may take fewer bytes than offered or none at all. Counting just what was taken
        // keeps `written` exact, and the sum of queued and dropped bytes is compared with it.
        if (n > 0)
            written += n;
        // Gives the library its chance to take bytes in; without it the terminal's buffer would
        // fill up and the writes would stop making progress.
        QCoreApplication::processEvents();
    }
    QVERIFY2(written >= 2 * 1024 * 1024, qPrintable(QString::number(written)));
    // Everything that came in is either queued (the first 20480 bytes) or counted as dropped.
    QTRY_COMPARE_WITH_TIMEOUT(qint64(lib.queuedBytes(1)) + qint64(lib.droppedBytes(1)), written,
                              WaitMs);
    // At least 2097152 bytes were written, so with 20480 of them queued at least 2076672 must have
    // been counted as dropped.
    QCOMPARE(lib.queuedBytes(1), SerialLibrary::InputQueueBytes);
    QByteArray got;
    char buffer[1024];
    // Ends on 0 or on a negative result code. A full queue takes at least 20 reads of 1024 bytes.
    for (int n; (n = lib.sio_read(1, buffer, sizeof buffer)) > 0;)
        got.append(buffer, n);
    QCOMPARE(got.size(), SerialLibrary::InputQueueBytes);
    QCOMPARE(got, chunk.repeated(5).left(SerialLibrary::InputQueueBytes));
    // Room again: the next bytes are heard.
    QVERIFY(pty.write("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(lib.queuedBytes(1), 2, WaitMs);
    QCOMPARE(lib.sio_read(1, buffer, sizeof buffer), 2);
    QCOMPARE(QByteArray(buffer, 2), QByteArray("ok"));
}

void tst_QtSerialLibrary::readAgeFromArrival() {
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    QtSerialLibrary lib(PortMap({pty.devicePath()}));
    QCOMPARE(lib.sio_open(1), SerialResult::Ok);
    QElapsedTimer sinceWrite;
    // Started before the write, so its reading is an upper limit for the age of the bytes.
    sinceWrite.start();
    QVERIFY(pty.write("abc"));
    QTRY_COMPARE_WITH_TIMEOUT(lib.queuedBytes(1), 3, WaitMs);
    // qWait keeps the event loop running. The bytes were queued before it began, so their age must
    // be at least these 120 ms.
    QTest::qWait(120);
    char buffer[16];
    QCOMPARE(lib.sio_read(1, buffer, sizeof buffer), 3);
    // Taken in by the event loop when they came, not by the read 120 ms or more later.
    const std::uint32_t age = lib.lastReadAgeMs(1);
    // An age counted from the read itself would be near 0 and fail. The extra millisecond allows
    // for the rounding of two separate time readings.
    QVERIFY2(age >= 120 && age <= sinceWrite.elapsed() + 1, qPrintable(QString::number(age)));
}

void tst_QtSerialLibrary::lineSettingsOnPty_data() {
    QTest::addColumn<int>("speedCode");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("accepted");
    // Holds a termios code such as B9600, which is what pty.lineSettings reports, and not the rate
    // in bit/s. In rows that are not accepted, this column and the next are not looked at.
    QTest::addColumn<unsigned>("speed");
    QTest::addColumn<bool>("twoStop");

    const int bit8 = SerialLibrary::BIT_8;
    QTest::newRow("9600 8N1") << 12 << (SerialLibrary::P_NONE | bit8) << true << unsigned(B9600)
                              << false;
    QTest::newRow("odd parity is taken on a pty")
        << 12 << (SerialLibrary::P_ODD | bit8) << true << unsigned(B9600) << false;
    QTest::newRow("even parity, two stop bits")
        << 14 << (SerialLibrary::P_EVEN | bit8 | SerialLibrary::STOP_2) << true << unsigned(B38400)
        << true;
    QTest::newRow("300 bit/s") << 5 << bit8 << true << unsigned(B300) << false;
    QTest::newRow("921600 bit/s") << 19 << bit8 << true << unsigned(B921600) << false;
    QTest::newRow("speed code past the table") << 20 << bit8 << false << 0u << false;
    QTest::newRow("negative speed code") << -1 << bit8 << false << 0u << false;
    QTest::newRow("parity bits of no known parity") << 12 << (0x10 | bit8) << false << 0u << false;
}

void tst_QtSerialLibrary::lineSettingsOnPty() {
    QFETCH(int, speedCode);
    QFETCH(int, mode);
    QFETCH(bool, accepted);
    QFETCH(unsigned, speed);
    QFETCH(bool, twoStop);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    QtSerialLibrary lib(PortMap({pty.devicePath()}));
    QCOMPARE(lib.sio_open(1), SerialResult::Ok);
    QVERIFY(lib.isPseudoTerminal(1));
    // Taken before sio_ioctl, so the comparison further down covers the line setup too, in the
    // rejected rows as well.
    const int warningsBefore = SerialLogCounter::warnings;

    QCOMPARE(lib.sio_ioctl(1, speedCode, mode) == SerialResult::Ok, accepted);
    if (accepted) {
        unsigned seenSpeed = 0, charSize = 0;
        // Starts as the opposite of the expected value, so it has to be filled in to pass.
        bool seenTwoStop = !twoStop;
        QVERIFY(pty.lineSettings(seenSpeed, seenTwoStop, charSize));
        QCOMPARE(seenSpeed, speed);
        QCOMPARE(seenTwoStop, twoStop);
        QCOMPARE(charSize, unsigned(CS8));
    }
    // No modem lines on a pty: the refusals count as done, without a warning.
    QCOMPARE(lib.sio_flowctrl(1, 0), SerialResult::Ok);
    QCOMPARE(lib.sio_DTR(1, 1), SerialResult::Ok);
    QCOMPARE(lib.sio_RTS(1, 1), SerialResult::Ok);
    QCOMPARE(lib.sio_DTR(1, 0), SerialResult::Ok);
    QCOMPARE(SerialLogCounter::warnings, warningsBefore);
    // Both kinds of flow control at once cannot be set.
    QVERIFY(lib.sio_flowctrl(1, SerialLibrary::CTS_FLOW | SerialLibrary::SW_FLOW) !=
            SerialResult::Ok);
}

void tst_QtSerialLibrary::refusalCountsAsDoneOnPtyOnly_data() {
    QTest::addColumn<bool>("pty");
    QTest::addColumn<int>("systemError");
    // The error number that means the device simply has no such feature: ENOTTY for modem lines,
    // EINVAL for parity. A refusal counts as done in the rows where the device is a pty and the
    // system error equals this one.
    QTest::addColumn<int>("lacking");
    QTest::addColumn<bool>("done");

    QTest::newRow("pty, modem line: ENOTTY") << true << ENOTTY << ENOTTY << true;
    QTest::newRow("pty, parity: EINVAL") << true << EINVAL << EINVAL << true;
    QTest::newRow("pty, modem line: another error") << true << EIO << ENOTTY << false;
    QTest::newRow("pty, parity: ENOTTY is no parity refusal") << true << ENOTTY << EINVAL << false;
    QTest::newRow("serial device, modem line: ENOTTY") << false << ENOTTY << ENOTTY << false;
    QTest::newRow("serial device, parity: EINVAL") << false << EINVAL << EINVAL << false;
}

void tst_QtSerialLibrary::refusalCountsAsDoneOnPtyOnly() {
    QFETCH(bool, pty);
    QFETCH(int, systemError);
    QFETCH(int, lacking);
    QFETCH(bool, done);
    // No device is needed here. The error goes in as the system's text for it while `lacking`
    // stays a number, so ENOTTY and EINVAL must have different texts for the fourth row to hold.
    QCOMPARE(QtSerialLibrary::refusalIsDone(pty, qt_error_string(systemError), lacking), done);
}

void tst_QtSerialLibrary::readTakesInBytesWithoutEventLoop() {
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    QtSerialLibrary lib(PortMap({pty.devicePath()}));
    QCOMPARE(lib.sio_open(1), SerialResult::Ok);
    QVERIFY(pty.write("abc"));
    // No event is processed here: each read must pull from the device itself.
    QByteArray got;
    // Smaller than the three bytes sent, so at least two reads are needed and the rest must be
    // kept in between.
    char buffer[2];
    const QDeadlineTimer bound(WaitMs);
    // A plain loop with a deadline, because the QTRY macros process events while they wait and
    // would hide a read that depends on them.
    while (got.size() < 3 && !bound.hasExpired()) {
        const int n = lib.sio_read(1, buffer, sizeof buffer);
        QVERIFY(n <= int(sizeof buffer));
        if (n > 0)
            got.append(buffer, n);
    }
    QCOMPARE(got, QByteArray("abc"));
}

void tst_QtSerialLibrary::portListOnRealDevices() {
    PseudoTerminal first, second;
    QVERIFY(first.isValid() && second.isValid());
    // The middle entry names no device, so ports 1 and 3 open and port 2 does not.
    Channel ch({first.devicePath(), QStringLiteral("/nonexistent/mk64d"), second.devicePath()});
    std::vector<std::int32_t> list;
    QCOMPARE(ch.comm.GetComPortList(list), 2);
    QCOMPARE(list.size(), size_t(100));
    QCOMPARE(list[0], 1);
    // The numbers found are packed at the front: port 3 is at index 1, not at index 2. The other
    // 98 of the 100 places hold 0.
    QCOMPARE(list[1], 3);
    QCOMPARE(std::count(list.begin(), list.end(), 0), 98);
    // Every port tried was closed again.
    QCOMPARE(ch.comm.OpenComm(3, 9600, 0, 0), OpenResult::Open);
    // Port 3 was opened again through the channel and port 1's device is opened from outside, so a
    // port still held after the listing would show in either case.
    QSerialPort outsider(first.devicePath());
    QVERIFY(outsider.open(QIODevice::ReadWrite));
}

void tst_QtSerialLibrary::writeIsBoundedByTimeout() {
    PseudoTerminal pty; // its master never reads: the pty's buffer fills up
    QVERIFY(pty.isValid());
    QtSerialLibrary lib(PortMap({pty.devicePath()}));
    QCOMPARE(lib.sio_open(1), SerialResult::Ok);
    // Starts at 1, so the 0 read back must have been written by the call.
    std::uint32_t timeout = 1;
    QCOMPARE(lib.sio_GetWriteTimeouts(1, timeout), SerialResult::Ok);
    QCOMPARE(timeout, 0u);
    QCOMPARE(lib.sio_SetWriteTimeouts(1, 100), SerialResult::Ok);
    QCOMPARE(lib.sio_GetWriteTimeouts(1, timeout), SerialResult::Ok);
    QCOMPARE(timeout, 100u);

    // 4194304 bytes, far more than a terminal buffers while nobody reads.
    const QByteArray block(4 * 1024 * 1024, 'x');
    const int handed = lib.sio_write(1, block.constData(), static_cast<int>(block.size()));
    // When the 100 ms run out, the call returns the part it got rid of: more than nothing, less
    // than the block, and not an error code.
    QVERIFY2(handed > 0 && handed < block.size(), qPrintable(QString::number(handed)));
    QCOMPARE(lib.sio_close(1), SerialResult::Ok);
    QVERIFY(lib.sio_close(1) != SerialResult::Ok);
    QVERIFY(lib.sio_write(1, "x", 1) < 0);
}

// Supplies a QCoreApplication without a GUI, whose event loop the timers and serial ports need.
// The moc include below it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_QtSerialLibrary)
#include "tst_qtseriallibrary.moc"
