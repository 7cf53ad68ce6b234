// mk64d-sim on a real pseudo-terminal, with the real event loop: waits are conditions with
// generous bounds, never wall-clock figures.
#include "modbus/framecodec.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Upper bound in milliseconds for one wait. A condition that holds ends the wait at once, so a
// larger value costs time only where a test fails.
constexpr int kWaitMs = 10000;
// Address 0, function 3, start register 0, count 5, then the CRC. The reply is 3 header bytes, 0A
// = 10 data bytes for the 5 registers and 2 CRC bytes: the 15 bytes many tests wait for.
const ByteFrame kProbe = {0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};
const QString kProbeReply = "00 03 0A 00 00 00 01 00 00 00 05 00 00 26 F6";

QString hex(const ByteFrame& frame) {
    return QString::fromStdString(GetHEXString(frame));
}

// One running mk64d-sim with --link and --verbose; stopped whatever happens.
class SimProcess {
public:
    // start() returns before the program is up, so a test has to poll ready() before it opens the
    // link. The options in extra follow the fixed ones.
    explicit SimProcess(const QStringList& extra = {}) {
        m_link = m_dir.path() + "/mk64d";
        m_process.start(MK64D_SIM_PATH, QStringList{"--link", m_link, "--verbose"} + extra);
    }
    // terminate() sends SIGTERM, which lets the program remove its link and leave normally; kill()
    // is the fallback after 5 seconds, so that a hung simulator cannot outlive its test.
    ~SimProcess() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // True once the program has printed the path it serves.
    bool ready() {
        // readAllStandardOutput() hands over only what is new, so the text is collected in m_out;
        // a line that arrives in two pieces is still recognised.
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out.contains('\n');
    }
    // Only meaningful after ready() returned true: before that the first line may be empty or cut
    // short.
    QString printedPath() const { return m_out.section('\n', 0, 0); }
    QString log() {
        // The log grows over the whole life of the process. contains() therefore also matches
        // records of earlier requests, and count() counts from the start.
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    QString link() const { return m_link; }
    QProcess& process() { return m_process; }

private:
    // Declared ahead of m_process and so destroyed after it: the directory that holds the link
    // outlives the process using it.
    QTemporaryDir m_dir;
    QString m_link;
    QProcess m_process;
    QString m_out, m_err;
};

// A raw 8N1 client of the pseudo-terminal.
class Client {
public:
    explicit Client(const QString& path) {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_NONBLOCK
        // lets the read loop in received() end when nothing is left instead of hanging. A failed
        // open leaves a negative descriptor, which isOpen() reports.
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    // Closing is also a test step: replyToAClosedPortIsLost ends a scope to make the simulator see
    // the port closed.
    ~Client() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    bool setSpeed(speed_t speed, tcflag_t framing = CS8) {
        termios t{};
        if (tcgetattr(m_fd, &t) != 0)
            return false;
        // Raw mode matters because frames hold bytes a cooked terminal acts on: 03 is the
        // interrupt character and 0A the line feed, and both occur in the probe's reply.
        cfmakeraw(&t);
        // cfmakeraw() has just set CS8, and the size constants share bits: CS7 added to CS8 would
        // still read as CS8. The old framing has to be cleared before the new one is added.
        t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB);
        t.c_cflag |= CLOCAL | CREAD | framing;
        cfsetspeed(&t, speed);
        // tcsetattr() reports success if it could make any of the changes, so true does not prove
        // that the framing was kept; framing() reads it back.
        return tcsetattr(m_fd, TCSANOW, &t) == 0;
    }
    // The data bits, parity and stop bits the terminal holds.
    tcflag_t framing() const {
        // Zeroed first, so a failed tcgetattr() yields 0, which equals none of the framings the
        // tests ask for.
        termios t{};
        tcgetattr(m_fd, &t);
        return t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB);
    }
    // Reads until `count` bytes are in or `waitMs` passed without one; each byte with the
    // moment it was read.
    std::vector<std::pair<std::uint8_t, std::chrono::steady_clock::time_point>>
    receiveTimed(std::size_t count, int waitMs) {
        std::vector<std::pair<std::uint8_t, std::chrono::steady_clock::time_point>> bytes;
        while (bytes.size() < count) {
            // The wait starts anew for each chunk: waitMs bounds the silence between bytes, not
            // the whole reception.
            pollfd fd{m_fd, POLLIN, 0};
            if (poll(&fd, 1, waitMs) <= 0)
                break;
            std::uint8_t chunk[256];
            // A chunk may carry more than is still wanted, so the result can be longer than count.
            // Surplus bytes are kept and show up in the caller's comparison.
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            // Taken after the read, so the time is never earlier than the byte's arrival. Bytes of
            // one chunk share it, which can only make them look later.
            const auto at = std::chrono::steady_clock::now();
            for (ssize_t i = 0; i < n; ++i)
                bytes.emplace_back(chunk[i], at);
        }
        return bytes;
    }
    bool send(const ByteFrame& frame) {
        // A partial write counts as failure, as does the -1 of an error.
        return ::write(m_fd, frame.data(), frame.size()) == ssize_t(frame.size());
    }
    // Everything received so far.
    const ByteFrame& received() {
        std::uint8_t chunk[256];
        ssize_t n = 0;
        // Drains the terminal until read() gives 0 or -1 and appends to what came before. Tests
        // can poll this repeatedly without losing bytes, and sizes count from the client's first
        // read on.
        while ((n = ::read(m_fd, chunk, sizeof chunk)) > 0)
            m_received.insert(m_received.end(), chunk, chunk + n);
        return m_received;
    }
    // Bytes received and not yet read.
    int waiting() const {
        // Looks without consuming, for the test that needs the reply to stay unread. The -1 of a
        // failure matches no expected count.
        int count = 0;
        return ioctl(m_fd, FIONREAD, &count) == 0 ? count : -1;
    }

private:
    int m_fd = -1;
    ByteFrame m_received;
};

// Register values mbpoll printed as "[ref]: value".
QMap<int, int> mbpollValues(const QString& output) {
    QMap<int, int> values;
    // MultilineOption lets ^ match at the start of every line, not just of the whole output. Only
    // the first number after the colon is taken; the rest of the line is ignored.
    static const QRegularExpression row(R"(^\[(\d+)\]:\s+(-?\d+))",
                                        QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(output); it.hasNext();) {
        const auto m = it.next();
        values.insert(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return values;
}

} // namespace

// Qt Test runs each slot once per row of the _data slot of the same name, or once if there is
// none. The class holds no state: every row starts its own program, so a register written or a
// fault set in one row cannot reach the next. Most tests wait for ready(), open a Client on the
// link, set its speed, send a request and then compare the bytes received with the simulator's
// log.
class TestMk64dSim : public QObject {
    Q_OBJECT
private slots:
    void probeAnsweredOnlyAtItsSpeed_data();
    void probeAnsweredOnlyAtItsSpeed();
    void mbpollReadsAndWrites_data();
    void mbpollReadsAndWrites();
    void faults_data();
    void faults();
    void vanishingPort();
    void replyToAClosedPortIsLost_data();
    void replyToAClosedPortIsLost();
    void lineTimingKeepsOrderAndNeverComesEarly_data();
    void lineTimingKeepsOrderAndNeverComesEarly();
    void lineTimingGarblesOtherFraming_data();
    void lineTimingGarblesOtherFraming();
    void endsOnSignal_data();
    void endsOnSignal();
    void versionAndHelp_data();
    void versionAndHelp();
    void badOption_data();
    void badOption();
};

void TestMk64dSim::probeAnsweredOnlyAtItsSpeed_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<bool>("answered");
    // In rows with answered false this is the reply to the second probe, sent at the module's own
    // speed. The index is 5 at 9600 and 2 at 1200, which changes the CRC too.
    QTest::addColumn<QString>("reply"); // register 3 holds the line speed index

    QTest::newRow("9600 at 9600") << QStringList{} << uint(B9600) << true << kProbeReply;
    QTest::newRow("9600 at 4800") << QStringList{} << uint(B4800) << false << kProbeReply;
    QTest::newRow("9600 at 19200") << QStringList{} << uint(B19200) << false << kProbeReply;
    QTest::newRow("9600 at 300") << QStringList{} << uint(B300) << false << kProbeReply;
    const QString at1200 = "00 03 0A 00 00 00 01 00 00 00 02 00 00 97 37";
    QTest::newRow("1200 at 1200") << QStringList{"--baud", "1200"} << uint(B1200) << true << at1200;
    QTest::newRow("1200 at 9600") << QStringList{"--baud", "1200"} << uint(B9600) << false
                                  << at1200;
}

// A probe the module does not hear gets nothing: the log says so before a second probe at
// the module's own speed, and only that one is answered.
void TestMk64dSim::probeAnsweredOnlyAtItsSpeed() {
    QFETCH(QStringList, args);
    QFETCH(uint, speed);
    QFETCH(bool, answered);
    QFETCH(QString, reply);

    SimProcess sim(args);
    QTRY_VERIFY_WITH_TIMEOUT(sim.ready(), kWaitMs);
    QCOMPARE(sim.printedPath(), sim.link());
    Client client(sim.link());
    QVERIFY(client.isOpen());
    QVERIFY(client.setSpeed(speed));
    QVERIFY(client.send(kProbe));
    // Seeing the request in the log first gives the later check for silence its meaning: the
    // simulator has dealt with the probe, so an empty terminal is not just a reply still to come.
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("RX 00 03 00 00 00 05 84 18"), kWaitMs);
    if (answered) {
        QTRY_COMPARE_WITH_TIMEOUT(client.received().size(), std::size_t(15), kWaitMs);
        QCOMPARE(hex(client.received()), reply);
        QVERIFY(CheckCRC(client.received(), 15));
        return;
    }
    QVERIFY(sim.log().contains("no reply: line at"));
    QCOMPARE(client.received().size(), std::size_t(0));

    // No arguments means the default of 9600; the only other speed in the rows is 1200. A row with
    // a third speed needs a change here.
    QVERIFY(client.setSpeed(args.isEmpty() ? B9600 : B1200));
    QVERIFY(client.send(kProbe));
    QTRY_COMPARE_WITH_TIMEOUT(client.received().size(), std::size_t(15), kWaitMs);
    // One TX record after two probes shows that the first was never answered. The log comes by
    // another pipe than the reply, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().count("TX ") == 1, kWaitMs);
    QCOMPARE(hex(client.received()), reply);
}

// mbpoll counts references from 1: register 0x0028 is reference 41, 0x01F4 is 501.
void TestMk64dSim::mbpollReadsAndWrites_data() {
    // 0 means the row only reads.
    QTest::addColumn<int>("writeRef");
    QTest::addColumn<QStringList>("writeValues");
    QTest::addColumn<bool>("writeAccepted");
    QTest::addColumn<int>("readRef");
    QTest::addColumn<int>("readCount");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("channel temperatures")
        << 0 << QStringList{} << true << 41 << 2 << QList<int>{253, 248};
    QTest::newRow("offsets") << 0 << QStringList{} << true << 501 << 2 << QList<int>{0, 0};
    QTest::newRow("write offset 1")
        << 501 << QStringList{"127"} << true << 501 << 2 << QList<int>{127, 0};
    // Offsets are signed 16-bit tenths: -0.5 is -5, sent as 65536 - 5 = 65531.
    QTest::newRow("write offset 2, -0.5")
        << 502 << QStringList{"65531"} << true << 501 << 2 << QList<int>{0, 65531};
    QTest::newRow("write both offsets")
        << 501 << QStringList{"15", "65531"} << true << 501 << 2 << QList<int>{15, 65531};
    // 15 alone would be accepted, as the row above shows. Reading back 0, 0 proves that the
    // refused 200 stops the whole write, not just its own register.
    QTest::newRow("second value refused, nothing changes")
        << 501 << QStringList{"15", "200"} << false << 501 << 2 << QList<int>{0, 0};
}

void TestMk64dSim::mbpollReadsAndWrites() {
    QFETCH(int, writeRef);
    QFETCH(QStringList, writeValues);
    QFETCH(bool, writeAccepted);
    QFETCH(int, readRef);
    QFETCH(int, readCount);
    QFETCH(QList<int>, expected);

    const QString mbpoll = QStandardPaths::findExecutable("mbpoll");
    QVERIFY2(!mbpoll.isEmpty(), "mbpoll is not installed");
    SimProcess sim;
    QTRY_VERIFY_WITH_TIMEOUT(sim.ready(), kWaitMs);
    // -t 4 selects holding registers and -o 1 sets a time-out of one second. -1 polls once;
    // without it mbpoll would go on until run() gives up.
    const QStringList common{"-m", "rtu", "-b", "9600", "-P", "none", "-a",
                             "1",  "-t",  "4",  "-1",   "-o", "1"};

    // Waiting here blocks the test but not the simulator, which is a process of its own. Both
    // output channels are merged so that mbpoll's error text appears in a failure message. The
    // result is -1 if mbpoll did not finish.
    auto run = [&](const QStringList& args, QString& output) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(mbpoll, common + args);
        const bool done = process.waitForFinished(30000);
        output = QString::fromUtf8(process.readAll());
        if (!done)
            process.kill();
        return done ? process.exitCode() : -1;
    };
    QString output;
    if (writeRef > 0) {
        const int code =
            run(QStringList{"-r", QString::number(writeRef), sim.link()} + writeValues, output);
        // Any exit code but 0 counts as refused; the read that follows shows what the registers
        // really hold.
        QVERIFY2((code == 0) == writeAccepted, qPrintable(output));
    }
    QCOMPARE(
        run({"-r", QString::number(readRef), "-c", QString::number(readCount), sim.link()}, output),
        0);
    const QMap<int, int> values = mbpollValues(output);
    QCOMPARE(values.size(), readCount);
    // The default of -1 stands for a reference mbpoll did not print; no row expects that value.
    for (int i = 0; i < readCount; ++i)
        QCOMPARE(values.value(readRef + i, -1), expected[i]);
}

void TestMk64dSim::faults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("received"); // "" for nothing
    QTest::addColumn<bool>("goodCrc");

    QTest::newRow("silent") << "silent"
                            << "" << false;
    // The CRC's first byte is inverted, 26 to D9; all the rest equals the good reply.
    QTest::newRow("bad-crc") << "bad-crc"
                             << "00 03 0A 00 00 00 01 00 00 00 05 00 00 D9 F6" << false;
    // 83 is function 03 with the high bit set, which marks an exception; 04 is its code.
    QTest::newRow("exception") << "exception"
                               << "00 83 04 11 33" << true;
    QTest::newRow("split") << "split:200" << kProbeReply << true;
    // The first 15 bytes are a valid frame, but the check runs over all 18 and so fails.
    QTest::newRow("garbage") << "garbage" << kProbeReply + " A5 A5 A5" << false;
    QTest::newRow("flood") << "flood:5"
                           << "00 01 02 03 04" << false;
    QTest::newRow("stray") << "stray"
                           << "FF" << false;
    QTest::newRow("slow") << "slow:300" << kProbeReply << true;
}

void TestMk64dSim::faults() {
    QFETCH(QString, fault);
    QFETCH(QString, received);
    QFETCH(bool, goodCrc);

    SimProcess sim({"--fault", fault});
    QTRY_VERIFY_WITH_TIMEOUT(sim.ready(), kWaitMs);
    Client client(sim.link());
    QVERIFY(client.isOpen());
    QVERIFY(client.setSpeed(B9600));
    QVERIFY(client.send(kProbe));
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("RX 00 03 00 00 00 05 84 18"), kWaitMs);
    if (received.isEmpty()) {
        QVERIFY(sim.log().contains("no reply"));
        QCOMPARE(client.received().size(), std::size_t(0));
        return;
    }
    // One more byte than there are spaces: "FF" gives 1, the full reply with 14 spaces gives 15.
    const auto size = std::size_t(received.count(' ') + 1);
    QTRY_COMPARE_WITH_TIMEOUT(client.received().size(), size, kWaitMs);
    QCOMPARE(hex(client.received()), received);
    QCOMPARE(CheckCRC(client.received(), std::int16_t(size)), goodCrc);
}

// vanish:1 answers one request; once its reply has been read the terminal and the link go.
void TestMk64dSim::vanishingPort() {
    SimProcess sim({"--fault", "vanish:1"});
    QTRY_VERIFY_WITH_TIMEOUT(sim.ready(), kWaitMs);
    Client client(sim.link());
    QVERIFY(client.setSpeed(B9600));
    QVERIFY(client.send(kProbe));
    QTRY_COMPARE_WITH_TIMEOUT(client.received().size(), std::size_t(15), kWaitMs);
    // The exit depends on the reply having been read, so the wait for 15 bytes above must come
    // first.
    QVERIFY(sim.process().waitForFinished(kWaitMs));
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    // exists() follows the link and is false for a dangling one as well; isSymLink() catches a
    // link left behind without its terminal.
    QVERIFY(!QFileInfo::exists(sim.link()) && !QFileInfo(sim.link()).isSymLink());
    QVERIFY(!client.send(kProbe));
}

// Bytes of a closed port are lost: those that come while nobody holds it, and those its
// program left unread. The next program's read of channel 1 gets exactly its own reply.
void TestMk64dSim::replyToAClosedPortIsLost_data() {
    QTest::addColumn<bool>("arrivesAfterClose");
    QTest::newRow("arrives after the close") << true;
    QTest::newRow("unread at the close") << false;
}

void TestMk64dSim::replyToAClosedPortIsLost() {
    QFETCH(bool, arrivesAfterClose);
    // The slow fault leaves time to close the port between the TX record and the arrival of the
    // bytes. In the other row the reply must already be waiting when the port closes.
    SimProcess sim(arrivesAfterClose ? QStringList{"--fault", "slow:300"} : QStringList{});
    QTRY_VERIFY_WITH_TIMEOUT(sim.ready(), kWaitMs);
    {
        Client first(sim.link());
        QVERIFY(first.setSpeed(B9600));
        QVERIFY(first.send(kProbe));
        if (arrivesAfterClose)
            QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("TX "), kWaitMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(first.waiting(), 15, kWaitMs);
    }
    // The next program opens the port only once the simulator has seen it closed.
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("port closed: unread input flushed"), kWaitMs);
    if (arrivesAfterClose)
        QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("dropped: the port is closed"), kWaitMs);
    Client second(sim.link());
    QVERIFY(second.setSpeed(B9600));
    QVERIFY(second.send(completeRequest("01 03 00 28 00 01").value()));
    // 00 FD is 253, the value mbpoll reads at reference 41. Leftovers of the first program's reply
    // would push the size past 7 and fail the wait.
    const QString temperature = "01 03 02 00 FD 79 C5";
    QTRY_COMPARE_WITH_TIMEOUT(second.received().size(), std::size_t(7), kWaitMs);
    QCOMPARE(hex(second.received()), temperature);
}

// --line-timing --delay 0: the probe crosses the line (8 characters), the module waits the
// 3.5-character silence, and each of the 15 reply characters follows the one before. Bytes come
// complete and in order, and none is readable before the line could have carried it (a late
// reader only moves them later, so this holds on a loaded machine). The simulator writes each
// byte as early as the terminal takes to carry it, which it measured at its start: a margin of
// 0.2 ms allows for a terminal faster than measured, and is far below the 2.4 ms or more a
// request that took no line time would bring the reply forward.
void TestMk64dSim::lineTimingKeepsOrderAndNeverComesEarly_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<QString>("reply");

    QTest::newRow("9600") << 9600 << uint(B9600) << kProbeReply;
    QTest::newRow("19200") << 19200 << uint(B19200)
                           << "00 03 0A 00 00 00 01 00 00 00 06 00 00 D6 F6";
    QTest::newRow("115200") << 115200 << uint(B115200)
                            << "00 03 0A 00 00 00 01 00 00 00 0B 00 00 47 35";
}

void TestMk64dSim::lineTimingKeepsOrderAndNeverComesEarly() {
    QFETCH(int, rate);
    QFETCH(uint, speed);
    QFETCH(QString, reply);
    SimProcess sim({"--line-timing", "--delay", "0", "--baud", QString::number(rate)});
    QTRY_VERIFY_WITH_TIMEOUT(sim.ready(), kWaitMs);
    Client client(sim.link());
    QVERIFY(client.setSpeed(speed));
    // Ten bits a character: start, 8 data, stop. That is about 1042 µs at 9600 and 87 µs at
    // 115200.
    const double charUs = 10 * 1e6 / rate;
    // Above 19200 Modbus uses a fixed 1750 µs in place of 3.5 characters; at 9600 the silence is
    // about 3646 µs.
    const double silenceUs = rate > 19200 ? 1750 : 3.5 * charUs;
    for (int round = 0; round < 3; ++round) {
        // Taken before the write, so that a delay in sending can only lengthen the measured times.
        const auto sent = std::chrono::steady_clock::now();
        QVERIFY(client.send(kProbe));
        const auto bytes = client.receiveTimed(15, kWaitMs);
        ByteFrame received;
        for (const auto& [byte, at] : bytes)
            received.push_back(byte);
        QCOMPARE(hex(received), reply);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Byte i is complete after the 8 request characters, the silence and i + 1 reply
            // characters. At 9600 the first is due at 9 × 1041.7 + 3645.8 - 200, about 12821 µs,
            // and the last, with 23 characters, at about 27404 µs.
            const double dueUs = (8 + double(i) + 1) * charUs + silenceUs - 200;
            const double atUs =
                std::chrono::duration<double, std::micro>(bytes[i].second - sent).count();
            QVERIFY2(atUs >= dueUs, qPrintable(QString("byte %1 read %2 µs after the request, "
                                                       "due at %3 µs")
                                                   .arg(i)
                                                   .arg(atUs)
                                                   .arg(dueUs)));
        }
    }
}

// A receiver at another rate, data bits or parity than its sender reads framing errors: the
// module hears NUL bytes and does not answer; the program that changed its terminal before the
// reply reads NUL bytes in place of the reply. A second stop bit is idle line to a receiver.
void TestMk64dSim::lineTimingGarblesOtherFraming_data() {
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("framing");
    QTest::addColumn<bool>("moduleHears");

    QTest::newRow("19200 to a module at 9600") << uint(B19200) << uint(CS8) << false;
    QTest::newRow("4800 to a module at 9600") << uint(B4800) << uint(CS8) << false;
    QTest::newRow("7 data bits") << uint(B9600) << uint(CS7) << false;
    QTest::newRow("even parity to a module without") << uint(B9600) << uint(CS8 | PARENB) << false;
    QTest::newRow("two stop bits") << uint(B9600) << uint(CS8 | CSTOPB) << true;
    QTest::newRow("own settings") << uint(B9600) << uint(CS8) << true;
}

void TestMk64dSim::lineTimingGarblesOtherFraming() {
    QFETCH(uint, speed);
    QFETCH(uint, framing);
    QFETCH(bool, moduleHears);
    // The answer time leaves room to change the terminal before the reply.
    SimProcess sim({"--line-timing", "--delay", "300"});
    QTRY_VERIFY_WITH_TIMEOUT(sim.ready(), kWaitMs);
    Client client(sim.link());
    // The result is left unchecked because the framing read back next decides whether the row runs
    // or is skipped.
    client.setSpeed(speed, framing);
    // Some kernels keep only 8 data bits without parity on a pseudo-terminal.
    if (client.framing() != framing)
        QSKIP("this kernel's pseudo-terminals do not keep that framing");
    QVERIFY(client.send(kProbe));
    if (!moduleHears) {
        // Eight NUL bytes, one for each character of the probe.
        QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("RX 00 00 00 00 00 00 00 00 (no reply"),
                                 kWaitMs);
        QVERIFY2(sim.log().contains("garbage to the module at 9600 bit/s 8N1"),
                 qPrintable(sim.log()));
        // 500 ms is longer than the answer time of 300 ms, so a reply sent after all would still
        // be caught.
        QVERIFY(client.receiveTimed(1, 500).empty());
        return;
    }
    // The line end right after the frame excludes a "(no reply" remark: the module took the
    // request.
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("RX 00 03 00 00 00 05 84 18\n"), kWaitMs);
    // The reply leaves at 9600 8N1; the program now listens at 19200.
    QVERIFY(client.setSpeed(B19200));
    const auto bytes = client.receiveTimed(15, kWaitMs);
    QCOMPARE(bytes.size(), std::size_t(15));
    for (const auto& [byte, at] : bytes)
        QCOMPARE(byte, std::uint8_t(0));
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("garbage to the program at 19200 bit/s 8N1"),
                             kWaitMs);
}

void TestMk64dSim::endsOnSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestMk64dSim::endsOnSignal() {
    QFETCH(int, signal);
    SimProcess sim;
    QTRY_VERIFY_WITH_TIMEOUT(sim.ready(), kWaitMs);
    // Checked before the signal, so that the link's absence at the end shows it was removed and
    // not that it never existed.
    QVERIFY(QFileInfo(sim.link()).isSymLink());
    Client client(sim.link()); // a program still holding the port does not keep it alive
    QVERIFY(client.isOpen());
    QCOMPARE(::kill(pid_t(sim.process().processId()), signal), 0);
    QVERIFY(sim.process().waitForFinished(kWaitMs));
    // A process killed by an unhandled signal would be reported as CrashExit; NormalExit with code
    // 0 shows that the program caught it and left by itself.
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFileInfo(sim.link()).isSymLink());
}

void TestMk64dSim::versionAndHelp_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("begins");
    // Adjacent literals are joined by the compiler, so MK64D_VERSION has to be defined as a quoted
    // string.
    QTest::newRow("version") << "--version"
                             << "mk64d-sim " MK64D_VERSION "\n";
    QTest::newRow("help") << "--help"
                          << "Usage: mk64d-sim [options]\n";
}

void TestMk64dSim::versionAndHelp() {
    QFETCH(QString, option);
    QFETCH(QString, begins);
    QProcess process;
    process.start(MK64D_SIM_PATH, {option});
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(out.startsWith(begins), qPrintable(out));
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

void TestMk64dSim::badOption_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << "--bogus";
    QTest::newRow("43000 unsupported") << QStringList{"--baud", "43000"} << "--baud";
    QTest::newRow("baud not a number") << QStringList{"--baud", "fast"} << "--baud";
    QTest::newRow("address 0") << QStringList{"--address", "0"} << "--address";
    // 247 is the highest address a Modbus device may have. This row also covers the form with an
    // equals sign.
    QTest::newRow("address 248") << QStringList{"--address=248"} << "--address";
    QTest::newRow("stop bits 3") << QStringList{"--stop", "3"} << "--stop";
    QTest::newRow("parity mark") << QStringList{"--parity", "mark"} << "--parity";
    QTest::newRow("negative delay") << QStringList{"--delay", "-1"} << "--delay";
    QTest::newRow("unknown fault") << QStringList{"--fault", "loud"} << "loud";
    QTest::newRow("split without pause") << QStringList{"--fault", "split"} << "split";
    QTest::newRow("link without path") << QStringList{"--link"} << "--link";
    // The message has to name the option that is missing, not the one given; the tcp-only row
    // expects the same.
    QTest::newRow("line trace without line timing")
        << QStringList{"--line-trace"} << "--line-timing";
    QTest::newRow("modbus-tcp port 65536")
        << QStringList{"--modbus-tcp", "65536"} << "--modbus-tcp";
    QTest::newRow("modbus-tcp without port") << QStringList{"--modbus-tcp"} << "--modbus-tcp";
    QTest::newRow("tcp-only without a TCP road") << QStringList{"--tcp-only"} << "--modbus-tcp";
    QTest::newRow("gateway time-out 0")
        << QStringList{"--gateway-timeout", "0"} << "--gateway-timeout";
}

void TestMk64dSim::badOption() {
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    QProcess process;
    // Started without SimProcess, since the program is expected to refuse and end by itself.
    process.start(MK64D_SIM_PATH, args);
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitCode(), 2);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    // Exactly one line: a usage text printed after the error would fail here.
    QCOMPARE(error.count('\n'), 1);
    QVERIFY2(error.startsWith("mk64d-sim: ") && error.contains(mentions), qPrintable(error));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

// Creates a QCoreApplication, which gives QProcess and the QTRY macros their event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestMk64dSim)
#include "tst_mk64dsim.moc"
