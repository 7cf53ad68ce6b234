// mk64d as a whole program against Modbus TCP servers of the field's kinds, on loopback ports:
// a pymodbus server at unit 255 and one that answers every unit as one device, a peer that puts
// megabytes of junk after a header, a serial device server met on the wrong road both ways.
// Waits are conditions with generous bounds, never wall-clock figures.
#include "modbus/framecodec.h"
#include "support/missingtool.h"
#include "support/serverprocess.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWaitMs = 30000;
const QString kPython = "/usr/bin/python3"; // Debian's: its modules load only there

struct Run {
    int exitCode = -1;
    QString out;
    QByteArray err;
};

// Runs mk64d to its end while this test's event loop serves its in-process peers.
Run mk64d(const QStringList& arguments) {
    QProcess process;
    process.start(MK64D_PATH, arguments);
    Run run;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kWaitMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = process.readAllStandardError();
    return run;
}

// A pymodbus 3.0 Modbus TCP server; SLAVES is replaced by its context's slaves. Holding
// registers 0 but for temp-ch1/temp-ch2 (0x0028: 253, 248) and the random number (0x0021:
// 41000). It prints the port it took.
const char* kPymodbusServer = R"(
import asyncio, socket, sys
from pymodbus.server import StartAsyncTcpServer
from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusSlaveContext,
                                ModbusServerContext)
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
block = ModbusSequentialDataBlock(0, [0] * 1024)
block.setValues(0x28 + 1, [253, 248])  # pymodbus counts from 1 unless zero_mode
block.setValues(0x21 + 1, [41000])
slave = ModbusSlaveContext(hr=block)
if sys.argv[1] == "any":
    context = ModbusServerContext(slaves=slave, single=True)
else:
    context = ModbusServerContext(slaves={int(sys.argv[1]): slave}, single=False)
print(port, flush=True)
asyncio.run(StartAsyncTcpServer(context=context, address=("127.0.0.1", port)))
)";

bool havePymodbus() {
    if (!QFile::exists(kPython))
        return false;
    QProcess check;
    check.start(kPython, {"-c", "import pymodbus.server"});
    return check.waitForFinished(kWaitMs) && check.exitCode() == 0;
}

// pymodbus may take a moment after printing to listen: the first run waits for that.
Run untilListening(const QStringList& arguments) {
    Run run;
    for (int i = 0; i < 50; ++i) {
        run = mk64d(arguments);
        if (!run.err.contains("refused"))
            break;
        QTest::qWait(100);
    }
    return run;
}

// A peer that answers every request with `reply()` of what it got.
class ReplyingPeer : public QObject {
public:
    explicit ReplyingPeer(std::function<QByteArray(const QByteArray&)> reply)
        : m_reply(std::move(reply)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (auto* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket,
                        [this, socket] { socket->write(m_reply(socket->readAll())); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    std::function<QByteArray(const QByteArray&)> m_reply;
};

} // namespace

class tst_GatewayPeers : public QObject {
    Q_OBJECT
private slots:
    void unitTwoFiftyFive();
    void addressRangePerRoad_data();
    void addressRangePerRoad();
    void everyUnitOneDevice();
    void junkAfterAHeaderStaysShort_data();
    void junkAfterAHeaderStaysShort();
    void wrongRoadIsNamed();
};

void tst_GatewayPeers::unitTwoFiftyFive() {
    if (!havePymodbus())
        MK64D_SKIP_WITHOUT_TOOL("pymodbus in Debian's python3", "python3-pymodbus");
    ServerProcess server(kPython, {"-c", kPymodbusServer, "255"});
    QVERIFY2(server.waitReady(), qPrintable(server.errors()));
    const QString port = "modbus-tcp://127.0.0.1:" + server.printed();
    const Run run = untilListening({"--port", port, "--address", "255", "read", "temp-ch1"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out, QString("temp-ch1: 25.3\n"));
    QCOMPARE(mk64d({"--port", port, "--address", "255", "write", "offset-ch2=-1.5"}).exitCode, 0);
    QCOMPARE(mk64d({"--port", port, "--address", "255", "--csv", "read", "offset-ch2"}).out,
             QString("register,value\noffset-ch2,-1.5\n"));
}

void tst_GatewayPeers::addressRangePerRoad_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    const QString refusal = "--address needs a station address from ";
    QTest::newRow("serial 248") << "/dev/null"
                                << "248" << refusal + "0 to 247";
    QTest::newRow("RTU over TCP 255") << "tcp://127.0.0.1:9"
                                      << "255" << refusal + "0 to 247";
    QTest::newRow("Modbus TCP 256") << "modbus-tcp://127.0.0.1:9"
                                    << "256" << refusal + "0 to 255 on modbus-tcp://";
    QTest::newRow("Modbus TCP -1") << "modbus-tcp://127.0.0.1:9"
                                   << "-1" << refusal + "0 to 255 on modbus-tcp://";
}

void tst_GatewayPeers::addressRangePerRoad() {
    QFETCH(QString, port);
    QFETCH(QString, address);
    QFETCH(QString, message);
    const Run run = mk64d({"--port", port, "--address", address, "read", "temp-ch1"});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
}

// A server that ignores the unit id answers every probe: the units' one random number tells
// they are one device. Units with random numbers of their own stay apart (mk64d-sim's).
void tst_GatewayPeers::everyUnitOneDevice() {
    if (!havePymodbus())
        MK64D_SKIP_WITHOUT_TOOL("pymodbus in Debian's python3", "python3-pymodbus");
    ServerProcess server(kPython, {"-c", kPymodbusServer, "any"});
    QVERIFY2(server.waitReady(), qPrintable(server.errors()));
    const QString port = "modbus-tcp://127.0.0.1:" + server.printed();
    const Run run = untilListening({"--csv", "search", "--ports", port, "--rates", "9600",
                                    "--addresses", "1-20,255", "--answer-ms", "500", "--quiet"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out, QString("port,device,baud,address\n%1,%1,9600,1\n").arg(port));
    QVERIFY2(run.err.contains(": units 1-20,255 all answer with the same random number 41000: "
                              "one device that answers every unit; listed once, at unit 1"),
             run.err.constData());

    ServerProcess gateway(MK64D_SIM_PATH, {"--modbus-tcp", "0", "--tcp-only", "--address", "3",
                                           "--address", "4", "--address", "17"});
    QVERIFY(gateway.waitReady());
    const Run apart = mk64d({"--csv", "search", "--ports", gateway.printed(), "--rates", "9600",
                             "--addresses", "1-20", "--answer-ms", "200", "--quiet"});
    QCOMPARE(apart.exitCode, 0);
    QCOMPARE(apart.out.count('\n'), 4);
    QVERIFY2(!apart.err.contains("one device"), apart.err.constData());
}

void tst_GatewayPeers::junkAfterAHeaderStaysShort_data() {
    QTest::addColumn<QStringList>("command");
    QTest::newRow("read") << QStringList{"read", "temp-ch1"};
    QTest::newRow("read, retried") << QStringList{"--retries", "2", "read", "temp-ch1"};
    QTest::newRow("watch") << QStringList{"watch", "temp-ch1", "--count", "2", "--interval", "0"};
    QTest::newRow("watch JSON") << QStringList{"--json", "watch", "temp-ch1", "--count", "1"};
}

// The peer answers each request with an MBAP header whose length no ADU has, then 4 MiB: every
// message shows 64 bytes of it and the count of the rest.
void tst_GatewayPeers::junkAfterAHeaderStaysShort() {
    QFETCH(QStringList, command);
    ReplyingPeer peer([](const QByteArray& request) {
        QByteArray reply = request.left(4) + QByteArray("\xFF\xFF\x01", 3);
        reply += QByteArray(4 * 1024 * 1024, '\x5A');
        return reply;
    });
    const Run run =
        mk64d(QStringList{"--port", QString("modbus-tcp://127.0.0.1:%1").arg(peer.port()),
                          "--timeout", "2000"} +
              command);
    QVERIFY2(run.exitCode == 1, run.err.left(2000).constData());
    const QByteArray both = run.out.toUtf8() + run.err;
    QVERIFY2(both.size() < 4000, both.left(4000).constData());
    QVERIFY2(both.contains("more bytes)"), both.constData());
    // The first reply's header is out of bounds; a retry meets the rest of the junk.
    QVERIFY2(both.contains("bad frame: a Modbus TCP frame with a"), both.constData());
}

void tst_GatewayPeers::wrongRoadIsNamed() {
    // An RTU device server behind modbus-tcp://: it answers every frame with an RTU reply.
    const ByteFrame rtu = *GetByteArrForHexString("01 03 04 00 FD 00 F8 00 00", " ");
    ByteFrame withCrc(rtu.begin(), rtu.end() - 2);
    std::uint8_t low = 0, high = 0;
    GetCRC(rtu, std::int16_t(rtu.size() - 2), low, high);
    withCrc.push_back(low);
    withCrc.push_back(high);
    const QByteArray reply(reinterpret_cast<const char*>(withCrc.data()),
                           qsizetype(withCrc.size()));
    ReplyingPeer rtuServer([reply](const QByteArray&) { return reply; });
    const QString rtuPort = QString("127.0.0.1:%1").arg(rtuServer.port());
    const Run toRtu = mk64d({"--port", "modbus-tcp://" + rtuPort, "read", "temp-ch1", "temp-ch2"});
    QCOMPARE(toRtu.exitCode, 1);
    QVERIFY2(toRtu.err.contains(("use --port tcp://" + rtuPort).toUtf8()), toRtu.err.constData());
    QCOMPARE(mk64d({"--port", "tcp://" + rtuPort, "read", "temp-ch1", "temp-ch2"}).out,
             QString("temp-ch1: 25.3\ntemp-ch2: 24.8\n"));

    // A Modbus TCP device behind tcp://: silent on RTU frames.
    ServerProcess gateway(MK64D_SIM_PATH, {"--modbus-tcp", "0", "--tcp-only"});
    QVERIFY(gateway.waitReady());
    const QString mbapPort = gateway.printed().section("//", 1);
    const Run toMbap =
        mk64d({"--port", "tcp://" + mbapPort, "--timeout", "100", "read", "temp-ch1"});
    QCOMPARE(toMbap.exitCode, 1);
    QVERIFY2(toMbap.err.contains(("time-out: nothing came back; a Modbus TCP device stays silent "
                                  "on RTU frames: if this is one, use --port modbus-tcp://" +
                                  mbapPort)
                                     .toUtf8()),
             toMbap.err.constData());
}

QTEST_GUILESS_MAIN(tst_GatewayPeers)
#include "tst_gatewaypeers.moc"
