// mk64d's commands that keep reading, as whole programs, through what ends a connection in the
// field: a gateway that closes idle connections (between mk64d and mk64d-sim, on loopback), a
// gateway that goes away, and a serial port that vanishes and comes back at the same path.
// Waits are conditions with generous bounds, never wall-clock figures.
#include "simprocess.h"
#include "support/serverprocess.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 60000;

// The gateway in front of a simulator serving `simArguments` on TCP only, closing connections
// idle for `idleMs`.
struct GatewayBench {
    GatewayBench(const QStringList& simArguments, int idleMs)
        : sim(simArguments + QStringList{"--tcp-only"}) {
        if (!sim.waitReady())
            return;
        upstream = sim.printed().section('\n', 0, 0).trimmed().section("://", 1);
        gateway = std::make_unique<ServerProcess>(
            IDLE_GATEWAY_PATH,
            QStringList{"--upstream", upstream, "--idle-ms", QString::number(idleMs)});
    }
    bool ready() { return gateway && gateway->waitReady(); }
    // The gateway's address under the scheme of the road.
    QString port(const QString& scheme) const {
        return scheme + "://" + gateway->printed().section("://", 1);
    }
    SimProcess sim;
    QString upstream;
    std::unique_ptr<ServerProcess> gateway;
};

int count(const QString& text, const QString& what) {
    return int(text.count(what));
}

// The body of http://127.0.0.1:PORT/metrics (empty when it did not come).
QString scrape(quint16 port) {
    QNetworkAccessManager manager;
    QNetworkReply* reply =
        manager.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/metrics").arg(port))));
    const bool finished = QTest::qWaitFor([&] { return reply->isFinished(); }, 5000);
    const QString body = finished ? QString::fromUtf8(reply->readAll()) : QString();
    reply->abort();
    reply->deleteLater();
    return body;
}

// A sample's value in a scrape: the line's last field ("" when absent).
QString sample(const QString& scrape, const QString& start) {
    for (const QString& line : scrape.split('\n'))
        if (line.startsWith(start))
            return line.section(' ', -1);
    return {};
}

} // namespace

class TstLostConnection : public QObject {
    Q_OBJECT
private slots:
    void idleCloseIsReconnected_data();
    void idleCloseIsReconnected();
    void serveThroughIdleCloses();
    void gatewayGoneEndsIt();
    void portLostAndBack();
};

void TstLostConnection::idleCloseIsReconnected_data() {
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("summary");

    const QStringList watch{"watch", "temp-ch1", "--interval", "700", "--count", "4"};
    QTest::newRow("watch over modbus-tcp://") << QStringList{"--modbus-tcp", "0"} << "modbus-tcp"
                                              << watch << "mk64d watch: 4 readings, 4 ok in";
    QTest::newRow("watch over tcp://")
        << QStringList{"--tcp", "0"} << "tcp" << watch << "mk64d watch: 4 readings, 4 ok in";
    QTest::newRow("trend over modbus-tcp://")
        << QStringList{"--modbus-tcp", "0"} << "modbus-tcp"
        << QStringList{"trend", "temp-ch1", "--interval", "700", "--count", "4", "--png", "PNG"}
        << "mk64d trend: 4 readings, 4 ok in";
}

// Readings 700 ms apart through a gateway that closes a connection idle for 150 ms: each reading
// after the first finds the connection closed and makes a new one at once, and none fails.
void TstLostConnection::idleCloseIsReconnected() {
    QFETCH(QStringList, sim);
    QFETCH(QString, scheme);
    QFETCH(QStringList, command);
    QFETCH(QString, summary);

    GatewayBench bench(sim, 150);
    QVERIFY(bench.ready());
    QTemporaryDir dir;
    command.replaceInStrings(QRegularExpression("^PNG$"), dir.filePath("trend.png"));
    const ProgramRun run =
        runMk64d(QStringList{"--port", bench.port(scheme), "--timeout", "2000"} + command, kWaitMs);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.err.contains(summary), qPrintable(run.err));
    // The gateway logs the last connection's end once mk64d has closed it.
    QVERIFY(QTest::qWaitFor([&] { return bench.gateway->errors().contains("the client closed"); },
                            kWaitMs));
    const QString log = bench.gateway->errors();
    // Every connection but the last ended by the gateway's idle close, and at least one did.
    const int opened = count(log, " opened");
    QVERIFY2(opened >= 2 && count(log, "closed an idle connection") >= opened - 1, qPrintable(log));
}

// serve polls through the same gateway: each cycle finds the connection closed and makes a new
// one at once; the port is never counted lost and no request fails.
void TstLostConnection::serveThroughIdleCloses() {
#ifndef MK64D_SERVE_PATH
    QSKIP("mk64d-serve is not built here");
#else
    GatewayBench bench({"--modbus-tcp", "0"}, 150);
    QVERIFY(bench.ready());
    QProcess serve;
    serve.start(MK64D_PATH, {"--port", bench.port("modbus-tcp"), "--timeout", "2000", "serve",
                             "temp-ch1", "--interval", "700", "--metrics", "127.0.0.1:0"});
    QVERIFY(serve.waitForStarted(kWaitMs));
    static const QRegularExpression told("/metrics on 127\\.0\\.0\\.1:(\\d+)\n");
    QString err;
    QRegularExpressionMatch match;
    QVERIFY(QTest::qWaitFor(
        [&] {
            err += QString::fromUtf8(serve.readAllStandardError());
            return (match = told.match(err)).hasMatch();
        },
        kWaitMs));
    const auto metricsPort = quint16(match.captured(1).toUInt());
    // Three idle closes behind it.
    QVERIFY(QTest::qWaitFor([&] { return bench.gateway->errors().contains("connection 4 opened"); },
                            kWaitMs));
    const QString metrics = scrape(metricsPort);
    serve.terminate();
    QVERIFY(serve.waitForFinished(kWaitMs));
    err += QString::fromUtf8(serve.readAllStandardError());
    QVERIFY2(bench.gateway->errors().count("closed an idle connection") >= 3,
             qPrintable(bench.gateway->errors()));
    QCOMPARE(sample(metrics, "mk64d_port_losses_total"), QString("0"));
    QCOMPARE(sample(metrics, "mk64d_port_open"), QString("1"));
    const QString station = "{line=\"" + bench.port("modbus-tcp") + "\",station=\"1\"";
    QVERIFY2(sample(metrics, "mk64d_requests_total" + station).toInt() >= 4, qPrintable(metrics));
    QCOMPARE(sample(metrics, "mk64d_timeouts_total" + station), QString("0"));
    QVERIFY2(!err.contains("lost:"), qPrintable(err));
#endif
}

// A gateway that goes away between readings: the close is told as the gateway's, and the new
// connection that fails ends the watch under --no-reopen; without it, the port is reopened and
// the readings missed meanwhile are told.
void TstLostConnection::gatewayGoneEndsIt() {
    for (const bool reopen : {false, true}) {
        GatewayBench bench({"--modbus-tcp", "0"}, 60000);
        QVERIFY(bench.ready());
        QProcess mk64d;
        QStringList arguments{
            "--port",  bench.port("modbus-tcp"), "watch", "temp-ch1", "--interval", "300",
            "--count", reopen ? "6" : "0"};
        if (!reopen)
            arguments << "--no-reopen";
        mk64d.start(MK64D_PATH, arguments);
        QVERIFY(mk64d.waitForStarted(kWaitMs));
        QString out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += QString::fromUtf8(mk64d.readAllStandardOutput());
                return out.contains("temp-ch1=");
            },
            kWaitMs));
        bench.gateway.reset(); // stopped: its connections close and its port takes none
        QVERIFY(mk64d.waitForFinished(kWaitMs));
        out += QString::fromUtf8(mk64d.readAllStandardOutput());
        const QString err = QString::fromUtf8(mk64d.readAllStandardError());
        QCOMPARE(mk64d.exitCode(), 1);
        QVERIFY2(out.contains("port gone: " + arguments[1] +
                              ": the gateway closed the connection; a new connection failed: "),
                 qPrintable(out));
        QVERIFY2(!out.contains("takes no bytes"), qPrintable(out));
        if (!reopen) {
            QVERIFY2(err.contains(" not answered (1 port-gone) in "), qPrintable(err));
            QCOMPARE(count(out, "port gone"), 1);
        } else {
            // The six readings at their times, the missing ones told as such.
            QVERIFY2(err.contains("mk64d watch: 6 readings, "), qPrintable(err));
            QVERIFY2(out.contains("; reopening"), qPrintable(out));
        }
    }
}

// A serial port that vanishes during a watch (mk64d-sim's vanishing port: its pseudo-terminal
// closes and the link goes) and comes back at the same path (a new mk64d-sim there): the watch
// reopens it, tells the readings in between as missing, and ends with the summary and exit 1.
// Under --no-reopen it ends at the loss.
void TstLostConnection::portLostAndBack() {
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyMK64D");
    {
        SimProcess first({"--fault", "vanish:3"}, link);
        QVERIFY(first.waitReady());
        const ProgramRun run = runMk64d(
            {"--port", link, "watch", "temp-ch1", "--interval", "200", "--no-reopen"}, kWaitMs);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("mk64d watch: 4 readings, 3 ok, 1 failed: 3 answered, 1 not "
                                  "answered (1 port-gone)"),
                 qPrintable(run.err));
    }
    auto first = std::make_unique<SimProcess>(QStringList{"--fault", "vanish:3"}, link);
    QVERIFY(first->waitReady());
    QProcess mk64d;
    mk64d.start(MK64D_PATH, {"--port", link, "--csv", "watch", "temp-ch1", "--interval", "200",
                             "--count", "20"});
    QVERIFY(mk64d.waitForStarted(kWaitMs));
    QVERIFY(first->waitEnded(kWaitMs));
    first.reset();
    SimProcess second({}, link);
    QVERIFY(second.waitReady());
    QVERIFY(mk64d.waitForFinished(kWaitMs));
    const QString out = QString::fromUtf8(mk64d.readAllStandardOutput());
    const QString err = QString::fromUtf8(mk64d.readAllStandardError());
    QCOMPARE(mk64d.exitCode(), 1);
    const QStringList rows = out.trimmed().split('\n');
    QCOMPARE(rows.size(), 1 + 20);
    // Three readings, the loss and the gap, then readings again to the end.
    QString pattern;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        QVERIFY2(rows[i].endsWith(",25.3,ok") || rows[i].endsWith(",,port-gone"),
                 qPrintable(rows[i]));
        pattern += rows[i].endsWith(",ok") ? 'o' : 'g';
    }
    const auto shape = QRegularExpression("^ooo(g+)(o+)$").match(pattern);
    QVERIFY2(shape.hasMatch(), qPrintable(out));
    const auto gone = shape.capturedLength(1);
    const auto ok = 3 + shape.capturedLength(2);
    QVERIFY2(err.contains(QString("mk64d watch: 20 readings, %1 ok, %2 failed: %1 answered, %2 not "
                                  "answered (%2 port-gone) in ")
                              .arg(ok)
                              .arg(gone)),
             qPrintable(err));
}

QTEST_GUILESS_MAIN(TstLostConnection)
#include "tst_lostconnection.moc"
