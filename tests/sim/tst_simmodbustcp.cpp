// mk64d-sim --modbus-tcp as a Modbus TCP gateway on loopback, with the real event loop: raw
// ADUs, and mbpoll and modbus-serial (from npm) as independent clients. Waits are conditions
// with generous bounds, never wall-clock figures.
#include "support/mbapwire.h"
#include "support/missingtool.h"
#include "support/serverprocess.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWaitMs = 10000;

// mk64d-sim serving Modbus TCP only, stations 1 and 5.
class Gateway : public ServerProcess {
public:
    explicit Gateway(const QStringList& extra = {})
        : ServerProcess(MK64D_SIM_PATH, QStringList{"--modbus-tcp", "0", "--tcp-only", "--address",
                                                    "1", "--address", "5"} +
                                            extra) {}
    quint16 port() const { return quint16(printed().section(':', -1).toUInt()); }
};

// Sends bytes on a connection and gathers what comes back until `count` bytes are in.
QByteArray exchange(QTcpSocket& socket, const QByteArray& request, qsizetype count) {
    socket.write(request);
    socket.flush();
    QByteArray reply;
    while (reply.size() < count && socket.waitForReadyRead(kWaitMs))
        reply += socket.readAll();
    return reply;
}

} // namespace

class TstSimModbusTcp : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void requestsInOneSegmentAnsweredInOrder();
    void brokenHeaderIsDropped();
    void broadcastIsCarriedOutUnanswered_data();
    void broadcastIsCarriedOutUnanswered();
    void gatewayTimeout_data();
    void gatewayTimeout();
    void connectionsWaitForTheOneLine();
    void mbpollReadsAndWrites_data();
    void mbpollReadsAndWrites();
    void modbusSerialReads();
};

void TstSimModbusTcp::answers_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("reply");

    QTest::newRow("unit 1 reads both temperatures")
        << adu(0x002A, 1, "03 00 28 00 02") << "00 2A 00 00 00 07 01 03 04 00 FD 00 F8";
    QTest::newRow("unit 5 reads its station address")
        << adu(0xFFFF, 5, "03 00 01 00 01") << "FF FF 00 00 00 05 05 03 02 00 05";
    QTest::newRow("unit 5 writes an offset")
        << adu(0x0100, 5, "06 01 F4 00 7F") << "01 00 00 00 00 06 05 06 01 F4 00 7F";
    QTest::newRow("register outside the map")
        << adu(7, 1, "03 00 30 00 01") << "00 07 00 00 00 03 01 83 02";
    QTest::newRow("unknown function")
        << adu(8, 1, "04 00 28 00 01") << "00 08 00 00 00 03 01 84 01";
    QTest::newRow("unit not held: gateway target failed to respond")
        << adu(9, 7, "03 00 28 00 02") << "00 09 00 00 00 03 07 83 0B";
}

void TstSimModbusTcp::answers() {
    QFETCH(QByteArray, request);
    QFETCH(QString, reply);
    Gateway gateway;
    QVERIFY(gateway.waitReady());
    QVERIFY(gateway.printed().startsWith("modbus-tcp://127.0.0.1:"));
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", gateway.port());
    QVERIFY(socket.waitForConnected(kWaitMs));
    const qsizetype size = reply.count(' ') + 1;
    QCOMPARE(hex(exchange(socket, request, size)), reply);
}

void TstSimModbusTcp::requestsInOneSegmentAnsweredInOrder() {
    Gateway gateway;
    QVERIFY(gateway.waitReady());
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", gateway.port());
    QVERIFY(socket.waitForConnected(kWaitMs));
    // Two requests, one to a unit not held: each answer keeps its transaction and its place.
    const QByteArray replies =
        exchange(socket, adu(1, 7, "03 00 28 00 01") + adu(2, 1, "03 00 28 00 01"), 9 + 11);
    QCOMPARE(hex(replies), "00 01 00 00 00 03 07 83 0B 00 02 00 00 00 05 01 03 02 00 FD");
}

void TstSimModbusTcp::brokenHeaderIsDropped() {
    Gateway gateway({"--verbose"});
    QVERIFY(gateway.waitReady());
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", gateway.port());
    QVERIFY(socket.waitForConnected(kWaitMs));
    // An RTU frame read as a header has protocol id 0x0028: it gets no answer, and the
    // connection serves the next request, whose answer alone comes back.
    socket.write(QByteArray::fromHex("0103002800010402"));
    socket.flush();
    QVERIFY(gateway.waitLogged("protocol id other than 0: dropped"));
    QCOMPARE(hex(exchange(socket, adu(3, 1, "03 00 28 00 01"), 11)),
             "00 03 00 00 00 05 01 03 02 00 FD");
}

// A broadcast gets no reply on Modbus: the next answer on the connection is the next request's,
// and a broadcast write has reached every module.
void TstSimModbusTcp::broadcastIsCarriedOutUnanswered_data() {
    QTest::addColumn<QByteArray>("broadcast");
    QTest::addColumn<QString>("offsetsAfter"); // unit 1's and unit 5's offset-ch1

    QTest::newRow("read") << adu(10, 0, "03 00 01 00 01") << "00 00";
    QTest::newRow("write") << adu(10, 0, "06 01 F4 00 7F") << "00 7F";
}

void TstSimModbusTcp::broadcastIsCarriedOutUnanswered() {
    QFETCH(QByteArray, broadcast);
    QFETCH(QString, offsetsAfter);
    Gateway gateway;
    QVERIFY(gateway.waitReady());
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", gateway.port());
    QVERIFY(socket.waitForConnected(kWaitMs));
    const QByteArray replies = exchange(
        socket, broadcast + adu(11, 1, "03 01 F4 00 01") + adu(12, 5, "03 01 F4 00 01"), 2 * 11);
    QCOMPARE(
        hex(replies),
        QString("00 0B 00 00 00 05 01 03 02 %1 00 0C 00 00 00 05 05 03 02 %1").arg(offsetsAfter));
}

// --gateway-timeout: the gateway waits for any unit, held or not, and answers 0x0B (keeping the
// transaction) when no good reply began in time; a reply in time passes as it is.
void TstSimModbusTcp::gatewayTimeout_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("reply");

    const QString failed = "00 2A 00 00 00 03 %1 83 0B";
    QTest::newRow("unit not held") << QStringList{} << 7 << failed.arg("07");
    QTest::newRow("silent module") << QStringList{"--fault", "silent"} << 1 << failed.arg("01");
    QTest::newRow("reply failing its CRC")
        << QStringList{"--fault", "bad-crc"} << 1 << failed.arg("01");
    QTest::newRow("reply too late") << QStringList{"--fault", "slow:400"} << 5 << failed.arg("05");
    QTest::newRow("reply in time")
        << QStringList{"--fault", "slow:100"} << 5 << "00 2A 00 00 00 05 05 03 02 00 FD";
    QTest::newRow("module's exception in time")
        << QStringList{"--fault", "exception:4"} << 1 << "00 2A 00 00 00 03 01 83 04";
}

void TstSimModbusTcp::gatewayTimeout() {
    QFETCH(QStringList, args);
    QFETCH(int, unit);
    QFETCH(QString, reply);
    Gateway gateway(QStringList{"--gateway-timeout", "300"} + args);
    QVERIFY(gateway.waitReady());
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", gateway.port());
    QVERIFY(socket.waitForConnected(kWaitMs));
    QCOMPARE(hex(exchange(socket, adu(0x2A, std::uint8_t(unit), "03 00 28 00 01"),
                          reply.count(' ') + 1)),
             reply);
    // Nothing follows: one answer per request.
    QVERIFY(!socket.waitForReadyRead(500));
}

// The gateway has one serial line: a request of a second connection waits until the first
// connection's exchange is over, here the gateway's own time-out for a unit it does not hold.
void TstSimModbusTcp::connectionsWaitForTheOneLine() {
    Gateway gateway({"--gateway-timeout", "300", "--verbose"});
    QVERIFY(gateway.waitReady());
    QTcpSocket first, second;
    first.connectToHost("127.0.0.1", gateway.port());
    second.connectToHost("127.0.0.1", gateway.port());
    QVERIFY(first.waitForConnected(kWaitMs));
    QVERIFY(second.waitForConnected(kWaitMs));
    first.write(adu(1, 7, "03 00 28 00 01"));
    first.flush();
    QVERIFY(gateway.waitLogged("RX 07 03 00 28 00 01"));
    QCOMPARE(hex(exchange(second, adu(2, 1, "03 00 28 00 01"), 11)),
             "00 02 00 00 00 05 01 03 02 00 FD");
    // The first connection's answer was sent before the second's.
    QVERIFY(first.waitForReadyRead(0) || first.bytesAvailable() > 0);
    QCOMPARE(hex(first.readAll()), "00 01 00 00 00 03 07 83 0B");
}

// mbpoll counts references from 1 unless -0 is given: 40 is temp-ch1, 500 offset-ch1.
void TstSimModbusTcp::mbpollReadsAndWrites_data() {
    QTest::addColumn<int>("unit");
    QTest::addColumn<QStringList>("write");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QString>("printed");

    QTest::newRow("unit 1 temperatures")
        << 1 << QStringList{} << QStringList{"-r", "40", "-c", "2"} << "[40]: \t253\n[41]: \t248";
    QTest::newRow("unit 5 station address")
        << 5 << QStringList{} << QStringList{"-r", "1", "-c", "1"} << "[1]: \t5";
    QTest::newRow("unit 5 writes an offset")
        << 5 << QStringList{"-r", "500", "127"} << QStringList{"-r", "500", "-c", "1"}
        << "[500]: \t127";
    QTest::newRow("unit 7 is not held")
        << 7 << QStringList{} << QStringList{"-r", "40", "-c", "1"} << "failed to respond";
}

void TstSimModbusTcp::mbpollReadsAndWrites() {
    QFETCH(int, unit);
    QFETCH(QStringList, write);
    QFETCH(QStringList, read);
    QFETCH(QString, printed);
    const QString mbpoll = QStandardPaths::findExecutable("mbpoll");
    if (mbpoll.isEmpty())
        MK64D_SKIP_WITHOUT_TOOL("mbpoll", "mbpoll");
    Gateway gateway;
    QVERIFY(gateway.waitReady());
    const QStringList common{"-m", "tcp",
                             "-p", QString::number(gateway.port()),
                             "-a", QString::number(unit),
                             "-t", "4",
                             "-0", "-1",
                             "-o", "1"};
    const auto run = [&](const QStringList& args) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(mbpoll, common + QStringList{"127.0.0.1"} + args);
        if (!process.waitForFinished(30000))
            process.kill();
        return QString::fromUtf8(process.readAll());
    };
    if (!write.isEmpty()) {
        // The value follows the host: mbpoll takes the arguments after it as values.
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(mbpoll, common + write.mid(0, 2) + QStringList{"127.0.0.1"} + write.mid(2));
        QVERIFY(process.waitForFinished(30000));
        QVERIFY2(process.exitCode() == 0, process.readAll().constData());
    }
    const QString output = run(read);
    QVERIFY2(output.contains(printed), qPrintable(output));
}

void TstSimModbusTcp::modbusSerialReads() {
    const QString npm = QStandardPaths::findExecutable("npm");
    const QString node = QStandardPaths::findExecutable("node");
    if (npm.isEmpty() || node.isEmpty())
        QSKIP("npm or node is not installed");
    QTemporaryDir dir;
    QProcess install;
    install.setWorkingDirectory(dir.path());
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(npm, {"install", "--no-audit", "--no-fund", "--loglevel=error", "modbus-serial"});
    if (!install.waitForFinished(180000) || install.exitCode() != 0) {
        install.kill();
        QSKIP(qPrintable("npm could not install modbus-serial (no registry?): " +
                         QString::fromUtf8(install.readAll()).left(200)));
    }
    Gateway gateway;
    QVERIFY(gateway.waitReady());
    const QString script = QString(R"(
const ModbusRTU = require("modbus-serial");
const client = new ModbusRTU();
client.setTimeout(2000);
client.connectTCP("127.0.0.1", { port: %1 })
  .then(() => { client.setID(5); return client.readHoldingRegisters(40, 2); })
  .then((d) => { console.log("read " + d.data.join(",")); client.setID(7);
                 return client.readHoldingRegisters(40, 1); })
  .catch((e) => { console.log("error " + (e.modbusCode || e.message)); })
  .finally(() => client.close(() => {}));
)")
                               .arg(gateway.port());
    QProcess run;
    run.setWorkingDirectory(dir.path());
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(node, {"-e", script});
    QVERIFY(run.waitForFinished(30000));
    const QString output = QString::fromUtf8(run.readAll());
    // Unit 5's temperatures, then exception 0x0B for unit 7.
    QVERIFY2(output.contains("read 253,248\n") && output.contains("error 11"), qPrintable(output));
}

QTEST_GUILESS_MAIN(TstSimModbusTcp)
#include "tst_simmodbustcp.moc"
