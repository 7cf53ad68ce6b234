// The SerialLibrary interface as every library gives it: the fake and the simulated library in
// virtual time (built as tst_seriallibrary_contract), the Qt backend on a pseudo-terminal with
// the real event loop (built as tst_seriallibrary_contract_pty). Port 1 has a peer on its line,
// port 2 is not there.
#include "serial/seriallibrary.h"

#ifdef MK64D_CONTRACT_QT
#include "serial/backend/portmap.h"
#include "serial/backend/qtseriallibrary.h"
#include "support/pseudoterminal.h"

#include <QFileInfo>
#else
#include "sim/simseriallibrary.h"
#include "support/fakeseriallibrary.h"
#include "support/virtualclock.h"
#endif

#include <QTest>

#include <functional>
#include <memory>
#include <type_traits>

namespace {

constexpr int PeerPort = 1;
constexpr int AbsentPort = 2;
constexpr int B9600 = 12;
// A read of the first five registers, broadcast: the simulated module answers it.
const QByteArray kRequest("\x00\x03\x00\x00\x00\x05\x84\x18", 8);

// One library with its peer.
class Line {
public:
    virtual ~Line() = default;
    virtual SerialLibrary& lib() = 0;
    // Lets time pass until `done` holds; false if it never does within a generous bound.
    virtual bool runUntil(const std::function<bool()>& done) = 0;
    // Everything the peer has received so far.
    virtual QByteArray peerReceived() = 0;
    // The peer answers the request it received; gives the bytes it sends.
    virtual QByteArray answer() = 0;
    // The peer goes away, as an unplugged adapter.
    virtual void vanish() = 0;
    // Whether something new may stand where the vanished peer was: pseudo-terminal numbers are
    // reused, so another test's new one may have the same path.
    virtual bool somethingNewInItsPlace() const { return false; }
    // Tells the library to refuse `routine` on the peer's port from now on (the test libraries
    // only: the real backend cannot be told).
    virtual bool refuse(SerialRoutine routine) = 0;
};

#ifdef MK64D_CONTRACT_QT

class QtLine final : public Line {
public:
    QtLine() : m_path(m_pty.devicePath()), m_lib(PortMap({m_path})) {}
    SerialLibrary& lib() override { return m_lib; }
    bool runUntil(const std::function<bool()>& done) override {
        return QTest::qWaitFor(done, 10000);
    }
    QByteArray peerReceived() override {
        m_received += m_pty.readAvailable();
        return m_received;
    }
    QByteArray answer() override {
        const QByteArray reply("\x00\x03\x0A\x00\x00\x00\x01\x00\x00\x00\x05\x00\x00\x26\xF6", 15);
        return m_pty.write(reply) ? reply : QByteArray();
    }
    void vanish() override { m_pty.closeMaster(); }
    bool somethingNewInItsPlace() const override { return QFileInfo::exists(m_path); }
    bool refuse(SerialRoutine) override { return false; }
    bool valid() const { return m_pty.isValid(); }

private:
    PseudoTerminal m_pty;
    QString m_path;
    QtSerialLibrary m_lib;
    QByteArray m_received;
};

#else

// Advances virtual time a millisecond at a time.
bool advanceUntil(VirtualClock& clock, const std::function<bool()>& done) {
    for (int ms = 0; !done(); ++ms) {
        if (ms > 10000)
            return false;
        clock.advance(1);
    }
    return true;
}

class FakeLine final : public Line {
public:
    FakeLine() { m_lib.setOpenablePorts({PeerPort}); }
    SerialLibrary& lib() override { return m_lib; }
    bool runUntil(const std::function<bool()>& done) override {
        return advanceUntil(m_clock, done);
    }
    QByteArray peerReceived() override {
        QByteArray all;
        // The writes the library took (the fake records refused ones as well).
        for (const FakeSerialLibrary::Call& call : m_lib.callsTo(SerialRoutine::Write))
            if (call.ints.value(0) == PeerPort && call.result > 0)
                all += call.bytes;
        return all;
    }
    QByteArray answer() override {
        const QByteArray reply("\x00\x03\x02\x12\x34\xB5\x33", 7);
        m_lib.receive(m_clock.now() + 5, reply, PeerPort);
        return reply;
    }
    void vanish() override { m_lib.vanish(PeerPort); }
    bool refuse(SerialRoutine routine) override {
        m_lib.setResult(routine, SerialResult::Refused);
        return true;
    }

private:
    VirtualClock m_clock;
    FakeSerialLibrary m_lib{m_clock};
};

class SimLine final : public Line {
public:
    SerialLibrary& lib() override { return m_lib; }
    bool runUntil(const std::function<bool()>& done) override {
        return advanceUntil(m_clock, done);
    }
    QByteArray peerReceived() override {
        QByteArray all;
        for (const SimSerialLibrary::LineFrame& frame : m_lib.masterFrames(PeerPort))
            all += QByteArray(reinterpret_cast<const char*>(frame.bytes.data()),
                              static_cast<qsizetype>(frame.bytes.size()));
        return all;
    }
    // The module answers by itself: its reply is the last frame it put on the line.
    QByteArray answer() override {
        for (auto it = m_lib.line().rbegin(); it != m_lib.line().rend(); ++it)
            if (!it->fromMaster)
                return QByteArray(reinterpret_cast<const char*>(it->bytes.data()),
                                  static_cast<qsizetype>(it->bytes.size()));
        return {};
    }
    void vanish() override { m_module.faults().apply("vanish:0"); }
    bool refuse(SerialRoutine routine) override {
        m_lib.setRefused(PeerPort, routine);
        return true;
    }

private:
    VirtualClock m_clock;
    SimSerialLibrary m_lib{m_clock};
    SimModule& m_module = m_lib.attachModule(PeerPort);
};

#endif

#ifndef MK64D_CONTRACT_QT
// The routine to refuse is a SerialRoutine: a name as text (once a silent no-op when misspelt)
// does not compile.
static_assert(!std::is_invocable_v<decltype(&FakeSerialLibrary::setResult), FakeSerialLibrary&,
                                   const char*, SerialResult>);
static_assert(std::is_invocable_v<decltype(&FakeSerialLibrary::setResult), FakeSerialLibrary&,
                                  SerialRoutine, SerialResult>);
static_assert(!std::is_invocable_v<decltype(&SimSerialLibrary::setRefused), SimSerialLibrary&, int,
                                   const char*, bool>);
#endif

enum class Kind { Fake, Sim, Qt };

std::unique_ptr<Line> makeLine(Kind kind) {
#ifdef MK64D_CONTRACT_QT
    Q_UNUSED(kind);
    auto line = std::make_unique<QtLine>();
    return line->valid() ? std::move(line) : nullptr;
#else
    if (kind == Kind::Fake)
        return std::make_unique<FakeLine>();
    return std::make_unique<SimLine>();
#endif
}

// The libraries of this build.
QList<Kind> kinds() {
#ifdef MK64D_CONTRACT_QT
    return {Kind::Qt};
#else
    return {Kind::Fake, Kind::Sim};
#endif
}

const char* nameOf(Kind kind) {
    return kind == Kind::Fake ? "fake" : kind == Kind::Sim ? "sim" : "qt";
}

// One row per library, for a case that needs nothing else.
void libraryRows() {
    QTest::addColumn<Kind>("kind");
    for (const Kind kind : kinds())
        QTest::newRow(nameOf(kind)) << kind;
}

// Opens the peer's port at 9600 bit/s, 8N1, with a write timeout.
bool openPeer(SerialLibrary& lib) {
    return lib.sio_open(PeerPort) == SerialResult::Ok &&
           lib.sio_ioctl(PeerPort, B9600, SerialLibrary::BIT_8) == SerialResult::Ok &&
           lib.sio_SetWriteTimeouts(PeerPort, 100) == SerialResult::Ok;
}

int write(SerialLibrary& lib, const QByteArray& bytes) {
    return lib.sio_write(PeerPort, bytes.constData(), static_cast<int>(bytes.size()));
}

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(SerialRoutine)

class tst_SerialLibraryContract : public QObject {
    Q_OBJECT
private slots:
    void open_data() { libraryRows(); }
    void open();
    void routinesNeedAnOpenPort_data() { libraryRows(); }
    void routinesNeedAnOpenPort();
    void modeWords_data();
    void modeWords();
    void flowMasks_data();
    void flowMasks();
    void writeTimeoutReadsBack_data() { libraryRows(); }
    void writeTimeoutReadsBack();
    void writeReachesThePeer_data() { libraryRows(); }
    void writeReachesThePeer();
    void readHandsOutTheReplyInOrder_data();
    void readHandsOutTheReplyInOrder();
    void close_data() { libraryRows(); }
    void close();
    void vanishedPeer_data() { libraryRows(); }
    void vanishedPeer();
#ifndef MK64D_CONTRACT_QT
    void toldRefusal_data();
    void toldRefusal();
#endif
};

void tst_SerialLibraryContract::open() {
    QFETCH(Kind, kind);
    const auto line = makeLine(kind);
    QVERIFY(line);
    SerialLibrary& lib = line->lib();
    QCOMPARE(lib.sio_open(AbsentPort), SerialResult::BadPort);
    QCOMPARE(lib.sio_open(0), SerialResult::BadPort);
    QCOMPARE(lib.sio_open(101), SerialResult::BadPort);
    QCOMPARE(lib.sio_open(PeerPort), SerialResult::Ok);
    QCOMPARE(lib.sio_open(PeerPort), SerialResult::Refused); // held already
    // Open, the port takes its settings at once.
    QCOMPARE(lib.sio_ioctl(PeerPort, B9600, SerialLibrary::BIT_8), SerialResult::Ok);
    QCOMPARE(lib.sio_getbaud(PeerPort), 9600L);
}

void tst_SerialLibraryContract::routinesNeedAnOpenPort() {
    QFETCH(Kind, kind);
    const auto line = makeLine(kind);
    QVERIFY(line);
    SerialLibrary& lib = line->lib();
    char byte = 0;
    std::uint32_t timeout = 0;
    for (const int port : {PeerPort, AbsentPort}) {
        QCOMPARE(lib.sio_ioctl(port, B9600, SerialLibrary::BIT_8), SerialResult::BadPort);
        QCOMPARE(lib.sio_flowctrl(port, 0), SerialResult::BadPort);
        QCOMPARE(lib.sio_DTR(port, 1), SerialResult::BadPort);
        QCOMPARE(lib.sio_RTS(port, 1), SerialResult::BadPort);
        QCOMPARE(lib.sio_SetWriteTimeouts(port, 100), SerialResult::BadPort);
        QCOMPARE(lib.sio_GetWriteTimeouts(port, timeout), SerialResult::BadPort);
        QCOMPARE(lib.sio_read(port, &byte, 1), countOf(SerialResult::BadPort));
        QCOMPARE(lib.sio_write(port, "x", 1), countOf(SerialResult::BadPort));
        QCOMPARE(lib.sio_close(port), SerialResult::BadPort);
    }
}

void tst_SerialLibraryContract::modeWords_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("speedCode");
    QTest::addColumn<int>("mode");
    QTest::addColumn<SerialResult>("result");
    QTest::addColumn<long>("baud"); // after the call

    using L = SerialLibrary;
    struct Row {
        const char* name;
        int speedCode;
        int mode;
        SerialResult result;
        long baud;
    };
    const Row rows[] = {
        {"9600 8N1", 12, L::BIT_8 | L::P_NONE | L::STOP_1, SerialResult::Ok, 9600},
        {"300 8O1", 5, L::BIT_8 | L::P_ODD, SerialResult::Ok, 300},
        {"38400 8E2", 14, L::BIT_8 | L::P_EVEN | L::STOP_2, SerialResult::Ok, 38400},
        {"921600 8N1", 19, L::BIT_8, SerialResult::Ok, 921600},
        {"50 8N1", 0, L::BIT_8, SerialResult::Ok, 50},
        {"speed code past the table", 20, L::BIT_8, SerialResult::BadParameter, 9600},
        {"negative speed code", -1, L::BIT_8, SerialResult::BadParameter, 9600},
        {"parity bits 0x10", 12, 0x10 | L::BIT_8, SerialResult::BadParameter, 9600},
        {"parity bits 0x20", 13, 0x20 | L::BIT_8, SerialResult::BadParameter, 9600},
        {"bit outside the word", 13, 0x40 | L::BIT_8, SerialResult::BadParameter, 9600},
    };
    for (const Kind kind : kinds()) {
        const char* name = nameOf(kind);
        for (const Row& row : rows)
            QTest::addRow("%s: %s", name, row.name)
                << kind << row.speedCode << row.mode << row.result << row.baud;
    }
}

void tst_SerialLibraryContract::modeWords() {
    QFETCH(Kind, kind);
    QFETCH(int, speedCode);
    QFETCH(int, mode);
    QFETCH(SerialResult, result);
    QFETCH(long, baud);
    const auto line = makeLine(kind);
    QVERIFY(line);
    SerialLibrary& lib = line->lib();
    QVERIFY(openPeer(lib));
    QCOMPARE(lib.sio_ioctl(PeerPort, speedCode, mode), result);
    // A refused setting changes nothing.
    QCOMPARE(lib.sio_getbaud(PeerPort), baud);
}

void tst_SerialLibraryContract::flowMasks_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("mask");
    QTest::addColumn<SerialResult>("result");

    using L = SerialLibrary;
    struct Row {
        const char* name;
        int mask;
        SerialResult result;
    };
    // A pseudo-terminal has no modem lines, so only the masks the library refuses by itself.
    const Row rows[] = {
        {"none", 0, SerialResult::Ok},
        {"hardware and software", L::CTS_FLOW | L::RTS_FLOW | L::SW_FLOW,
         SerialResult::BadParameter},
        {"CTS and software", L::CTS_FLOW | L::SW_FLOW, SerialResult::BadParameter},
        {"unknown bit", 0x10, SerialResult::BadParameter},
    };
    for (const Kind kind : kinds()) {
        const char* name = nameOf(kind);
        for (const Row& row : rows)
            QTest::addRow("%s: %s", name, row.name) << kind << row.mask << row.result;
    }
}

void tst_SerialLibraryContract::flowMasks() {
    QFETCH(Kind, kind);
    QFETCH(int, mask);
    QFETCH(SerialResult, result);
    const auto line = makeLine(kind);
    QVERIFY(line);
    SerialLibrary& lib = line->lib();
    QVERIFY(openPeer(lib));
    QCOMPARE(lib.sio_flowctrl(PeerPort, mask), result);
    // The modem lines are set (or, on a pseudo-terminal, count as set).
    QCOMPARE(lib.sio_DTR(PeerPort, 1), SerialResult::Ok);
    QCOMPARE(lib.sio_RTS(PeerPort, 0), SerialResult::Ok);
}

void tst_SerialLibraryContract::writeTimeoutReadsBack() {
    QFETCH(Kind, kind);
    const auto line = makeLine(kind);
    QVERIFY(line);
    SerialLibrary& lib = line->lib();
    QVERIFY(openPeer(lib));
    std::uint32_t timeout = 0;
    QCOMPARE(lib.sio_GetWriteTimeouts(PeerPort, timeout), SerialResult::Ok);
    QCOMPARE(timeout, 100u);
    QCOMPARE(lib.sio_SetWriteTimeouts(PeerPort, 853), SerialResult::Ok);
    QCOMPARE(lib.sio_GetWriteTimeouts(PeerPort, timeout), SerialResult::Ok);
    QCOMPARE(timeout, 853u);
}

void tst_SerialLibraryContract::writeReachesThePeer() {
    QFETCH(Kind, kind);
    const auto line = makeLine(kind);
    QVERIFY(line);
    SerialLibrary& lib = line->lib();
    QVERIFY(openPeer(lib));
    QCOMPARE(lib.sio_write(PeerPort, kRequest.constData(), 0), 0);
    QCOMPARE(write(lib, kRequest.left(3)), 3);
    QCOMPARE(write(lib, kRequest.mid(3)), 5);
    QVERIFY(line->runUntil([&] { return line->peerReceived().size() >= kRequest.size(); }));
    QCOMPARE(line->peerReceived(), kRequest);
}

void tst_SerialLibraryContract::readHandsOutTheReplyInOrder_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("chunk"); // bytes asked for per read
    for (const Kind kind : kinds())
        for (const int chunk : {1, 4, 1024})
            QTest::addRow("%s, %d bytes a read", nameOf(kind), chunk) << kind << chunk;
}

void tst_SerialLibraryContract::readHandsOutTheReplyInOrder() {
    QFETCH(Kind, kind);
    QFETCH(int, chunk);
    const auto line = makeLine(kind);
    QVERIFY(line);
    SerialLibrary& lib = line->lib();
    QVERIFY(openPeer(lib));
    std::vector<char> buffer(static_cast<std::size_t>(chunk) + 1, '\x7E');
    QCOMPARE(lib.sio_read(PeerPort, buffer.data(), chunk), 0); // nothing yet

    QCOMPARE(write(lib, kRequest), int(kRequest.size()));
    QVERIFY(line->runUntil([&] { return line->peerReceived() == kRequest; }));
    const QByteArray reply = line->answer();
    QVERIFY(!reply.isEmpty());
    QByteArray got;
    QVERIFY(line->runUntil([&] {
        const int n = lib.sio_read(PeerPort, buffer.data(), chunk);
        if (n > chunk || n < 0)
            return true; // fails below
        got.append(buffer.data(), n);
        return got.size() >= reply.size();
    }));
    QCOMPARE(got, reply);
    QCOMPARE(buffer[static_cast<std::size_t>(chunk)], '\x7E'); // never past `length`
    QCOMPARE(lib.sio_read(PeerPort, buffer.data(), chunk), 0); // all taken
}

void tst_SerialLibraryContract::close() {
    QFETCH(Kind, kind);
    const auto line = makeLine(kind);
    QVERIFY(line);
    SerialLibrary& lib = line->lib();
    QVERIFY(openPeer(lib));
    QCOMPARE(lib.sio_close(PeerPort), SerialResult::Ok);
    QCOMPARE(lib.sio_close(PeerPort), SerialResult::BadPort);
    char byte = 0;
    QCOMPARE(lib.sio_read(PeerPort, &byte, 1), countOf(SerialResult::BadPort));
    // Closed, the port opens again, also for another holder.
    QVERIFY(openPeer(lib));
    QCOMPARE(write(lib, kRequest), int(kRequest.size()));
}

void tst_SerialLibraryContract::vanishedPeer() {
    QFETCH(Kind, kind);
    const auto line = makeLine(kind);
    QVERIFY(line);
    SerialLibrary& lib = line->lib();
    QVERIFY(openPeer(lib));
    line->vanish();
    QVERIFY(line->runUntil([&] {
        return lib.sio_ioctl(PeerPort, B9600, SerialLibrary::BIT_8) == SerialResult::Gone;
    }));
    QCOMPARE(lib.sio_DTR(PeerPort, 1), SerialResult::Gone);
    QCOMPARE(lib.sio_flowctrl(PeerPort, 0), SerialResult::Gone);
    QCOMPARE(write(lib, kRequest), countOf(SerialResult::Gone));
    char buffer[16];
    QVERIFY(lib.sio_read(PeerPort, buffer, sizeof buffer) <= 0);
    // The handle is still the caller's to close, once.
    QCOMPARE(lib.sio_close(PeerPort), SerialResult::Ok);
    QCOMPARE(lib.sio_close(PeerPort), SerialResult::BadPort);
    if (!line->somethingNewInItsPlace())
        QVERIFY(lib.sio_open(PeerPort) != SerialResult::Ok);
}

#ifndef MK64D_CONTRACT_QT
void tst_SerialLibraryContract::toldRefusal_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<SerialRoutine>("routine");
    using R = SerialRoutine;
    for (const Kind kind : {Kind::Fake, Kind::Sim})
        for (const R routine : {R::Ioctl, R::FlowCtrl, R::Dtr, R::Rts, R::SetWriteTimeouts,
                                R::GetWriteTimeouts, R::Read, R::Write, R::Close})
            QTest::addRow("%s: %s", nameOf(kind), routineName(routine)) << kind << routine;
}

// The test libraries can be told to refuse a routine (the real backend cannot): the routine
// gives Refused and changes nothing, the others go on working.
void tst_SerialLibraryContract::toldRefusal() {
    QFETCH(Kind, kind);
    QFETCH(SerialRoutine, routine);
    const auto line = makeLine(kind);
    QVERIFY(line);
    SerialLibrary& lib = line->lib();
    QVERIFY(openPeer(lib));
    QVERIFY(line->refuse(routine));
    using R = SerialRoutine;
    std::uint32_t timeout = 0;
    char byte = 0;
    const auto refused = [&](R r) {
        switch (r) {
        case R::Ioctl:
            return lib.sio_ioctl(PeerPort, 5, SerialLibrary::BIT_8) == SerialResult::Refused &&
                   lib.sio_getbaud(PeerPort) == 9600;
        case R::FlowCtrl:
            return lib.sio_flowctrl(PeerPort, 0) == SerialResult::Refused;
        case R::Dtr:
            return lib.sio_DTR(PeerPort, 1) == SerialResult::Refused;
        case R::Rts:
            return lib.sio_RTS(PeerPort, 1) == SerialResult::Refused;
        case R::SetWriteTimeouts:
            return lib.sio_SetWriteTimeouts(PeerPort, 7) == SerialResult::Refused &&
                   lib.sio_GetWriteTimeouts(PeerPort, timeout) == SerialResult::Ok &&
                   timeout == 100;
        case R::GetWriteTimeouts:
            timeout = 5;
            return lib.sio_GetWriteTimeouts(PeerPort, timeout) == SerialResult::Refused &&
                   timeout == 5;
        case R::Read:
            return lib.sio_read(PeerPort, &byte, 1) == countOf(SerialResult::Refused);
        case R::Write:
            return write(lib, kRequest) == countOf(SerialResult::Refused) &&
                   line->peerReceived().isEmpty();
        case R::Close:
            // Still open: a second open is refused as held, and writes still go out.
            return lib.sio_close(PeerPort) == SerialResult::Refused &&
                   lib.sio_open(PeerPort) == SerialResult::Refused &&
                   write(lib, kRequest) == int(kRequest.size());
        default:
            return false;
        }
    };
    QVERIFY(refused(routine));
    // The others still work.
    if (routine != R::Dtr)
        QCOMPARE(lib.sio_DTR(PeerPort, 1), SerialResult::Ok);
    if (routine != R::Rts)
        QCOMPARE(lib.sio_RTS(PeerPort, 1), SerialResult::Ok);
}
#endif

#ifdef MK64D_CONTRACT_QT
QTEST_GUILESS_MAIN(tst_SerialLibraryContract)
#else
QTEST_APPLESS_MAIN(tst_SerialLibraryContract)
#endif
#include "tst_seriallibrary_contract.moc"
