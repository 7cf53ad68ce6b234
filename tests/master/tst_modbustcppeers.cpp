// mk64d as a whole program on the Modbus TCP road: against mk64d-sim --modbus-tcp (a gateway
// with stations 1 and 5) and against a pymodbus Modbus TCP server, on loopback ports the peers
// chose. Waits are conditions with generous bounds, never wall-clock figures.
#include "support/missingtool.h"
#include "support/programrun.h"
#include "support/serverprocess.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// Upper bound for one whole run of mk64d, and for the pymodbus import check.
constexpr int kWaitMs = 20000;
const QString kPython = "/usr/bin/python3"; // Debian's: its modules load only there

// Runs the built program to its end in a fresh process, so nothing the tests read back can come
// from memory kept by an earlier call.
ProgramRun mk64d(const QStringList& arguments) {
    return runProgram(MK64D_PATH, arguments, kWaitMs);
}

// A pymodbus 3.0 Modbus TCP server for unit 1 whose holding registers are 0 but for
// temp-ch1/temp-ch2 (0x0028: 253, 248); it prints the port it took.
const char* kPymodbusServer = R"(
import asyncio, socket
from pymodbus.server import StartAsyncTcpServer
from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusSlaveContext,
                                ModbusServerContext)
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
block = ModbusSequentialDataBlock(0, [0] * 1024)
block.setValues(0x28 + 1, [253, 248])  # pymodbus counts from 1 unless zero_mode
context = ModbusServerContext(slaves={1: ModbusSlaveContext(hr=block)}, single=False)
print(port, flush=True)
asyncio.run(StartAsyncTcpServer(context=context, address=("127.0.0.1", port)))
)";

} // namespace

// Each test function starts its own server, and in the data-driven test each row does, so a
// register written in one case is not seen by another.
class TstModbusTcpPeers : public QObject {
    Q_OBJECT
private slots:
    void againstTheSimulator_data();
    void againstTheSimulator();
    void writesReachTheirUnit();
    void searchOverAddresses();
    void againstPymodbus();
};

// out and err are pieces looked for in the two output streams, not whole outputs. An empty string
// is contained in any text, so "" leaves that stream unchecked.
void TstModbusTcpPeers::againstTheSimulator_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("read unit 1") << QStringList{"read", "temp-ch1", "temp-ch2"} << 0
                                 << "temp-ch1: 25.3\ntemp-ch2: 24.8\n"
                                 << "";
    QTest::newRow("read unit 5") << QStringList{"--address",       "5",         "--csv", "read",
                                                "station-address", "board-temp"}
                                 << 0 << "register,value\nstation-address,5\nboard-temp,30.1\n"
                                 << "";
    // The simulator is started with units 1 and 5 only, so a request to unit 7 comes back as an
    // exception reply and the program exits with 1.
    QTest::newRow("unit 7 is not on the gateway's line")
        << QStringList{"--address", "7", "read", "temp-ch1"} << 1 << ""
        << "exception 11 (gateway target device failed to respond)";
    // The expected piece starts at the comma because what stands before it on the line is not
    // compared.
    QTest::newRow("watch three readings")
        << QStringList{"--csv", "watch", "temp-ch1", "--count", "3", "--interval", "0"} << 0
        << ",25.3,ok\n"
        << "3 readings, 3 ok";
}

void TstModbusTcpPeers::againstTheSimulator() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    ServerProcess gateway(MK64D_SIM_PATH,
                          {"--modbus-tcp", "0", "--tcp-only", "--address", "1", "--address", "5"});
    QVERIFY(gateway.waitReady());
    QVERIFY2(gateway.printed().startsWith("modbus-tcp://127.0.0.1:"),
             qPrintable(gateway.printed()));
    const ProgramRun run = mk64d(QStringList{"--port", gateway.printed()} + arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.out.contains(out) && run.err.contains(err), qPrintable(run.out + run.err));
    // The row's text would be found even if it came once; --count 3 has to give three such lines.
    if (arguments.contains("watch"))
        QCOMPARE(run.out.count(",25.3,ok\n"), 3);
}

// Writes to unit 5, reads the value back from there, then reads the same register of unit 1: the
// last read fails if the unit were ignored and both stations shared one set of registers.
void TstModbusTcpPeers::writesReachTheirUnit() {
    ServerProcess gateway(MK64D_SIM_PATH,
                          {"--modbus-tcp", "0", "--tcp-only", "--address", "1", "--address", "5"});
    QVERIFY(gateway.waitReady());
    const QString port = gateway.printed();
    QCOMPARE(mk64d({"--port", port, "--address", "5", "write", "offset-ch2=-1.5"}).exitCode, 0);
    QCOMPARE(mk64d({"--port", port, "--address", "5", "read", "offset-ch2"}).out,
             "offset-ch2: -1.5\n");
    QCOMPARE(mk64d({"--port", port, "--address", "1", "read", "offset-ch2"}).out,
             "offset-ch2: 0.0\n");
}

// A gateway keeps its own line settings: one rate is enough, the units are what is searched.
void TstModbusTcpPeers::searchOverAddresses() {
    ServerProcess gateway(MK64D_SIM_PATH,
                          {"--modbus-tcp", "0", "--tcp-only", "--address", "3", "--address", "17"});
    QVERIFY(gateway.waitReady());
    const QString port = gateway.printed();
    // Of the addresses 1 to 20 only 3 and 17 are stations of this simulator, so exactly two lines
    // may follow the CSV header.
    const ProgramRun run = mk64d({"--csv", "search", "--ports", port, "--rates", "9600",
                                  "--addresses", "1-20", "--answer-ms", "200"});
    QCOMPARE(run.exitCode, 0);
    // The one argument fills both %1 places of a line: port and device carry the same text on this
    // road.
    QCOMPARE(run.out, QString("port,device,baud,address\n%1,%1,9600,3\n%1,%1,9600,17\n").arg(port));
}

void TstModbusTcpPeers::againstPymodbus() {
    if (!QFile::exists(kPython))
        MK64D_SKIP_WITHOUT_TOOL("Debian's python3", "python3");
    QProcess check;
    check.start(kPython, {"-c", "import pymodbus.server"});
    // The exit code is looked at only once the process has finished. The last 200 characters of
    // the error text are kept, as Python puts the exception itself at the end of a traceback.
    if (!check.waitForFinished(kWaitMs) || check.exitCode() != 0)
        MK64D_SKIP_WITHOUT_TOOL(
            "pymodbus (" + QString::fromUtf8(check.readAllStandardError()).right(200) + ")",
            "python3-pymodbus python3-serial-asyncio");
    // Unlike the simulator, the script prints a bare port number, so the address is put together
    // here.
    ServerProcess server(kPython, {"-c", kPymodbusServer});
    QVERIFY2(server.waitReady(), qPrintable(server.errors()));
    const QString port = "modbus-tcp://127.0.0.1:" + server.printed();
    // pymodbus may take a moment after printing to listen: the first read waits for that.
    ProgramRun run;
    // Up to 50 tries. The loop is entered only because a default ProgramRun does not count as a
    // success; with exit code 0 there, nothing would be read.
    for (int i = 0; i < 50 && run.exitCode != 0; ++i) {
        run = mk64d({"--port", port, "read", "temp-ch1", "temp-ch2"});
        // Only a refused connection is worth another try. Any other error leaves the loop with its
        // result in run, and the comparison below reports it.
        if (run.exitCode != 0 && !run.err.contains("refused"))
            break;
        QTest::qWait(100);
    }
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString("temp-ch1: 25.3\ntemp-ch2: 24.8\n"));
    // Offsets are held in tenths: 12.7 is written as 127 to register 500, which lies inside the
    // script's block of 1024.
    QCOMPARE(mk64d({"--port", port, "write", "offset-ch1=12.7"}).exitCode, 0);
    QCOMPARE(mk64d({"--port", port, "--csv", "read", "offset-ch1", "temp-ch2"}).out,
             QString("register,value\noffset-ch1,12.7\ntemp-ch2,24.8\n"));
}

QTEST_GUILESS_MAIN(TstModbusTcpPeers)
#include "tst_modbustcppeers.moc"
