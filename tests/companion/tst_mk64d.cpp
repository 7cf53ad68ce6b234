// mk64d as a whole program against mk64d-sim on a pseudo-terminal.
#include "simprocess.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <unistd.h>

class TstMk64d : public QObject {
    Q_OBJECT
private slots:
    void readEach_data();
    void readEach();
    void readFormats();
    void writeEach_data();
    void writeEach();
    void failures_data();
    void failures();
    void watchFormats_data();
    void watchFormats();
    void watchGoesOnAfterTimeOuts();
    void watchTellsFailedMeasurements();
    void watchEndsCleanlyOnInterrupt();
    void readPrintsWhatItGot_data();
    void readPrintsWhatItGot();
    void failedOutputWrites_data();
    void failedOutputWrites();
    void writeInterruptedReportsEachValue();
    void tcpRoad();
    void severalStationsOnOneLine();
    void searchFindsEachModuleAtItsRate();
    void searchFindsTwoModulesOnOneLine();
    void searchListsEachModuleOnce();
    void searchInterruptedTellsWhatItFound();
    void inventoryInterruptedKeepsWhatItRead();
    void searchNamesThePortsItProbed_data();
    void searchNamesThePortsItProbed();
    void refusedPortNamesItsGroup_data();
    void refusedPortNamesItsGroup();
    void help();
};

void TstMk64d::readEach_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value"); // a pattern
    const std::pair<const char*, const char*> rows[] = {
        {"temp-ch1", "25\\.3"},   {"temp-ch2", "24\\.8"},      {"board-temp", "30\\.1"},
        {"station-address", "1"}, {"line-speed", "9600"},      {"stop-bits", "1"},
        {"parity", "none"},       {"random-id", "[0-9]{1,5}"}, {"offset-ch1", "0\\.0"},
        {"offset-ch2", "0\\.0"},  {"sensor-type-ch1", "K"},    {"sensor-type-ch2", "K"}};
    for (const bool tcp : {false, true})
        for (const auto& [name, value] : rows)
            QTest::addRow("%s %s", tcp ? "tcp" : "pty", name) << tcp << name << value;
}

// The road of a row: the pseudo-terminal's link, or the printed TCP address.
static QString portOf(SimProcess& sim, bool tcp) {
    return tcp ? sim.printed().section('\n', 1, 1) : sim.link();
}

static QStringList simRoad(bool tcp) {
    return tcp ? QStringList{"--tcp", "0"} : QStringList{};
}

void TstMk64d::readEach() {
    QFETCH(bool, tcp);
    QFETCH(QString, name);
    QFETCH(QString, value);
    SimProcess sim(simRoad(tcp));
    QVERIFY(sim.waitReady());
    if (tcp)
        QVERIFY(portOf(sim, tcp).startsWith("tcp://127.0.0.1:"));
    const auto run = runMk64d({"--port", portOf(sim, tcp), "read", name});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(name) + ": " + value + "\n$")
                 .match(run.out)
                 .hasMatch(),
             qPrintable(run.out + run.err));
}

void TstMk64d::readFormats() {
    SimProcess sim;
    QVERIFY(sim.waitReady());
    auto run = runMk64d({"--port", sim.link(), "read", "temp-ch1", "temp-ch2", "parity"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString("temp-ch1: 25.3\ntemp-ch2: 24.8\nparity: none\n"));
    // Both temperatures went in one request, parity in another.
    QTRY_VERIFY(sim.log().contains("RX 01 03 00 28 00 02 44 03"));
    QVERIFY(sim.log().contains("RX 01 03 00 09 00 01"));
    QCOMPARE(sim.log().count("RX "), 2);

    run = runMk64d({"--port", sim.link(), "--csv", "read", "temp-ch2", "sensor-type-ch1"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString("register,value\ntemp-ch2,24.8\nsensor-type-ch1,K\n"));

    run = runMk64d({"--port", sim.link(), "read", "temp-ch1", "stop-bits", "parity", "--json"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString("{\"parity\":\"none\",\"stop-bits\":1,\"temp-ch1\":25.3}\n"));

    run = runMk64d({"--port", sim.link(), "read", "all"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.count('\n'), 12);
}

void TstMk64d::writeEach_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<QStringList>("readOptions"); // where the module answers afterwards
    QTest::addColumn<QString>("readBack");        // "" for write-only
    struct Row {
        const char* name;
        const char* assignment;
        QStringList readOptions;
        const char* readBack;
        bool overTcp; // the device server's own line stays at 9600 8N1
    };
    const Row rows[] = {
        {"station-address", "station-address=17", {"--address", "17"}, "station-address: 17", true},
        {"line-speed", "line-speed=19200", {"--baud", "19200"}, "line-speed: 19200", false},
        {"line-speed 115200",
         "line-speed=115200",
         {"--baud", "115200"},
         "line-speed: 115200",
         false},
        {"line-speed unchanged", "line-speed=9600", {}, "line-speed: 9600", true},
        {"stop-bits", "stop-bits=2", {"--stop", "2"}, "stop-bits: 2", true},
        {"parity", "parity=even", {"--parity", "even"}, "parity: even", false},
        {"parity unchanged", "parity=none", {}, "parity: none", true},
        {"offset-ch1", "offset-ch1=-12.8", {}, "offset-ch1: -12.8", true},
        {"offset-ch2", "offset-ch2=12.7", {}, "offset-ch2: 12.7", true},
        {"sensor-type-ch1", "sensor-type-ch1=N", {}, "sensor-type-ch1: N", true},
        {"sensor-type-ch2", "sensor-type-ch2=b", {}, "sensor-type-ch2: B", true},
        {"setting-mode", "setting-mode=1", {}, "", true},
    };
    for (const bool tcp : {false, true})
        for (const Row& row : rows)
            if (!tcp || row.overTcp)
                QTest::addRow("%s %s", tcp ? "tcp" : "pty", row.name)
                    << tcp << QString(row.assignment) << row.readOptions << QString(row.readBack);
}

void TstMk64d::writeEach() {
    QFETCH(bool, tcp);
    QFETCH(QString, assignment);
    QFETCH(QStringList, readOptions);
    QFETCH(QString, readBack);
    SimProcess sim(simRoad(tcp));
    QVERIFY(sim.waitReady());
    const auto run = runMk64d({"--port", portOf(sim, tcp), "write", assignment});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(assignment + ": confirmed"), qPrintable(run.out + run.err));
    if (readBack.isEmpty()) {
        QVERIFY(run.out.contains("echoed"));
        QTRY_VERIFY(sim.log().contains("RX 01 06 01 0A 00 01 69 F4"));
        return;
    }
    // A separate process finds the new value where the module now answers.
    const QString name = assignment.section('=', 0, 0);
    const auto again =
        runMk64d(QStringList{"--port", portOf(sim, tcp)} + readOptions + QStringList{"read", name});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, readBack + "\n");
}

void TstMk64d::failures_data() {
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QStringList>("arguments"); // after --port
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("lineQuiet"); // not one byte reached the module
    QTest::newRow("exception reply")
        << QStringList{"--fault", "exception:2"} << QStringList{"read", "temp-ch1"} << 1
        << "exception 2 (illegal data address)" << false;
    QTest::newRow("time-out") << QStringList{"--fault", "silent"}
                              << QStringList{"--timeout", "100", "read", "temp-ch1"} << 1
                              << "temp-ch1: time-out" << false;
    QTest::newRow("time-out retried")
        << QStringList{"--fault", "silent"}
        << QStringList{"--timeout", "50", "--retries", "2", "read", "board-temp"} << 1
        << "time-out after 3 attempts" << false;
    QTest::newRow("bad CRC") << QStringList{"--fault", "bad-crc"} << QStringList{"read", "temp-ch1"}
                             << 1 << "bad CRC" << false;
    QTest::newRow("vanished port") << QStringList{"--fault", "vanish:1"}
                                   << QStringList{"read", "all"} << 1 << "port gone" << false;
    QTest::newRow("write to a silent module is not done")
        << QStringList{"--fault", "silent"}
        << QStringList{"--timeout", "100", "write", "offset-ch1=1.5"} << 1 << "" << false;
    QTest::newRow("offset out of range sends nothing")
        << QStringList{} << QStringList{"write", "offset-ch2=0.5", "offset-ch1=12.8"} << 2
        << "refused offset-ch1=12.8 (register 0x01F4): accepted -12.8 to 12.7" << true;
    QTest::newRow("43000 sends nothing")
        << QStringList{} << QStringList{"write", "line-speed=43000"} << 2
        << "refused line-speed=43000 (register 0x0003)" << true;
    QTest::newRow("station 248 sends nothing")
        << QStringList{} << QStringList{"write", "station-address=248"} << 2 << "accepted 1 to 247"
        << true;
    QTest::newRow("unknown type sends nothing")
        << QStringList{} << QStringList{"write", "sensor-type-ch1=Q"} << 2
        << "accepted K J R S T E B N" << true;
    QTest::newRow("read-only register")
        << QStringList{} << QStringList{"write", "temp-ch1=1"} << 2 << "read only" << true;
    QTest::newRow("unknown register") << QStringList{} << QStringList{"read", "temp-ch3"} << 2
                                      << "unknown register 'temp-ch3'" << true;
    QTest::newRow("write-only register")
        << QStringList{} << QStringList{"read", "setting-mode"} << 2 << "write only" << true;
    QTest::newRow("bad option value")
        << QStringList{} << QStringList{"--baud", "43000", "read", "temp-ch1"} << 2
        << "--baud needs" << true;
    QTest::newRow("unknown option")
        << QStringList{} << QStringList{"read", "--bogus", "temp-ch1"} << 2 << "bogus" << true;
}

void TstMk64d::failures() {
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(bool, lineQuiet);
    SimProcess sim(simOptions);
    QVERIFY(sim.waitReady());
    const auto run = runMk64d(QStringList{"--port", sim.link()} + arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    if (arguments.contains("write") && exitCode == 1) {
        // Sent but not confirmed is never reported as done.
        QVERIFY2(run.out.contains("sent, not confirmed"), qPrintable(run.out));
        QVERIFY(!run.out.contains(": confirmed"));
    }
    if (lineQuiet) {
        QVERIFY(run.out.isEmpty());
        // Give the module's log a moment: nothing arrives in it. "RX " with its space: the
        // log names the link's folder, whose random name may hold the letters RX.
        QTest::qWait(100);
        QVERIFY2(!sim.log().contains("RX "), qPrintable(sim.log()));
    } else {
        QTRY_VERIFY(sim.log().contains("RX "));
    }
}

void TstMk64d::watchFormats_data() {
    QTest::addColumn<QString>("format"); // option, or "" for text
    QTest::addColumn<QString>("line");   // pattern of each reading's line
    QTest::addColumn<QString>("header");
    const QString stamp = "20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{3}[^ ,\"]*";
    QTest::newRow("text") << "" << stamp + " temp-ch1=25\\.3 temp-ch2=24\\.8"
                          << "";
    QTest::newRow("csv") << "--csv" << stamp + ",25\\.3,24\\.8,ok"
                         << "time,temp-ch1,temp-ch2,status";
    QTest::newRow("json") << "--json"
                          << "\\{\"temp-ch1\":25\\.3,\"temp-ch2\":24\\.8,\"time\":\"" + stamp +
                                 "\"\\}"
                          << "";
}

void TstMk64d::watchFormats() {
    QFETCH(QString, format);
    QFETCH(QString, line);
    QFETCH(QString, header);
    SimProcess sim;
    QVERIFY(sim.waitReady());
    QStringList args{"--port",  sim.link(), "watch",      "temp-ch1", "temp-ch2",
                     "--count", "5",        "--interval", "20"};
    if (!format.isEmpty())
        args << format;
    const auto run = runMk64d(args);
    QCOMPARE(run.exitCode, 0);
    QStringList lines = run.out.split('\n');
    QCOMPARE(lines.takeLast(), QString());
    if (!header.isEmpty())
        QCOMPARE(lines.takeFirst(), header);
    QCOMPARE(lines.size(), 5);
    const QRegularExpression pattern("^" + line + "$");
    for (const QString& l : lines)
        QVERIFY2(pattern.match(l).hasMatch(), qPrintable(l));
    QVERIFY2(run.err.contains("5 readings, 5 ok"), qPrintable(run.err));

    // The same lines into a file.
    QTemporaryDir dir;
    const QString file = dir.filePath("watch.log");
    const auto toFile = runMk64d(args + QStringList{"--output", file});
    QCOMPARE(toFile.exitCode, 0);
    QVERIFY(toFile.out.isEmpty());
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll().count('\n'), header.isEmpty() ? 5 : 6);
}

void TstMk64d::watchGoesOnAfterTimeOuts() {
    SimProcess sim({"--fault", "silent"});
    QVERIFY(sim.waitReady());
    const auto run = runMk64d({"--port", sim.link(), "--timeout", "30", "--csv", "watch",
                               "board-temp", "--count", "3", "--interval", "0"});
    QCOMPARE(run.exitCode, 1);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    for (int i = 1; i < 4; ++i)
        QVERIFY2(lines[i].endsWith(",,time-out"), qPrintable(lines[i]));
    QVERIFY2(
        run.err.contains("3 readings, 0 ok, 3 failed: 0 answered, 3 not answered (3 time-out)"),
        qPrintable(run.err));
}

// A module that answers with the error value now and then: those readings are answered but not
// ok, in the CSV and in the summary alike, and the watch ends as a device error.
void TstMk64d::watchTellsFailedMeasurements() {
    SimProcess sim({"--error-every", "3"});
    QVERIFY(sim.waitReady());
    const auto run = runMk64d({"--port", sim.link(), "--csv", "watch", "temp-ch1", "temp-ch2",
                               "--count", "7", "--interval", "0"});
    QCOMPARE(run.exitCode, 1);
    QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.takeFirst(), QString("time,temp-ch1,temp-ch2,status"));
    QStringList statuses;
    for (const QString& line : lines)
        statuses << line.section(',', 1);
    // Every third request heard reads both channels as the error value.
    QCOMPARE(statuses,
             (QStringList{"25.3,24.8,ok", "25.3,24.8,ok", "error,error,error", "25.3,24.8,ok",
                          "25.3,24.8,ok", "error,error,error", "25.3,24.8,ok"}));
    QVERIFY2(run.err.contains("mk64d watch: 7 readings, 5 ok, 2 failed: 7 answered, 2 of them "
                              "with a failed measurement (error), 0 not answered in "),
             qPrintable(run.err));
}

void TstMk64d::watchEndsCleanlyOnInterrupt() {
    SimProcess sim;
    QVERIFY(sim.waitReady());
    QProcess watch;
    watch.start(MK64D_PATH, {"--port", sim.link(), "watch", "temp-ch1", "--interval", "50"});
    QVERIFY(watch.waitForStarted());
    QString out;
    // Lines come one by one while the watch runs: each is flushed as it is written.
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += QString::fromUtf8(watch.readAllStandardOutput()), out.count('\n') >= 2), 10000);
    ::kill(pid_t(watch.processId()), SIGINT);
    QVERIFY(watch.waitForFinished(10000));
    QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watch.exitCode(), 0);
    const QString err = QString::fromUtf8(watch.readAllStandardError());
    QVERIFY2(QRegularExpression("mk64d watch: ([0-9]+) readings, \\1 ok in [0-9.]+ s\n")
                 .match(err)
                 .hasMatch(),
             qPrintable(err));
}

void TstMk64d::readPrintsWhatItGot_data() {
    QTest::addColumn<QString>("missing"); // register address the device lacks
    QTest::addColumn<QString>("name");
    // stop-bits shares a request with parity; board-temp is read alone.
    QTest::newRow("inside a span") << "8"
                                   << "stop-bits";
    QTest::newRow("alone") << "5"
                           << "board-temp";
}

// A device that refuses one register still gives every other value.
void TstMk64d::readPrintsWhatItGot() {
    QFETCH(QString, missing);
    QFETCH(QString, name);
    SimProcess sim({"--fault", "missing:" + missing});
    QVERIFY(sim.waitReady());
    const auto run = runMk64d({"--port", sim.link(), "read", "all"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, "mk64d read: " + name + ": exception 2 (illegal data address)\n");
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 11);
    QVERIFY2(!run.out.contains(name + ":"), qPrintable(run.out));
    QVERIFY2(run.out.contains("parity: none\n") && run.out.contains("temp-ch2: 24.8\n"),
             qPrintable(run.out));
}

void TstMk64d::failedOutputWrites_data() {
    QTest::addColumn<QString>("script"); // bash; $MK64D and $PORT are set
    QTest::addColumn<QString>("message");
    QTest::newRow("read to a full device")
        << "$MK64D --port $PORT read all >/dev/full"
        << "mk64d read: cannot write standard output: No space left on device";
    QTest::newRow("watch to a full device")
        << "$MK64D --port $PORT watch temp-ch1 --count 5 --interval 10 >/dev/full"
        << "mk64d watch: cannot write standard output: No space left on device";
    QTest::newRow("watch --output on a full device")
        << "$MK64D --port $PORT watch temp-ch1 --count 5 --interval 10 --output /dev/full"
        << "mk64d watch: cannot write /dev/full: No space left on device";
    QTest::newRow("watch into a closed pipe")
        << "$MK64D --port $PORT watch temp-ch1 --interval 10 | head -n 2 >/dev/null"
        << "mk64d watch: cannot write standard output: ";
    QTest::newRow("ports to a full device")
        << "$MK64D ports >/dev/full"
        << "mk64d ports: cannot write standard output: No space left on device";
}

// A write that fails ends the command with exit 1 and the file named; a reading that was not
// written is not counted.
void TstMk64d::failedOutputWrites() {
    QFETCH(QString, script);
    QFETCH(QString, message);
    SimProcess sim;
    QVERIFY(sim.waitReady());
    QProcess shell;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("MK64D", MK64D_PATH);
    env.insert("PORT", sim.link());
    env.insert("MK64D_SERIAL_PORTS", sim.link());
    shell.setProcessEnvironment(env);
    shell.start("bash", {"-c", "set -o pipefail; " + script + "; echo \"exit ${PIPESTATUS[0]}\""});
    QVERIFY(shell.waitForFinished(20000));
    const QString err = QString::fromUtf8(shell.readAllStandardError());
    const QString out = QString::fromUtf8(shell.readAllStandardOutput());
    QCOMPARE(out, QString("exit 1\n"));
    QVERIFY2(err.contains(message), qPrintable(err));
    if (script.contains("watch"))
        QVERIFY2(QRegularExpression(script.contains("head") ? "mk64d watch: [0-9]+ readings"
                                                            : "mk64d watch: 0 readings")
                     .match(err)
                     .hasMatch(),
                 qPrintable(err));
}

// Ctrl+C during a write ends after the request in flight and reports every value.
void TstMk64d::writeInterruptedReportsEachValue() {
    SimProcess sim({"--delay", "1500"});
    QVERIFY(sim.waitReady());
    QProcess write;
    write.start(MK64D_PATH, {"--port", sim.link(), "--timeout", "5000", "write", "offset-ch1=1.5",
                             "offset-ch2=2.5", "sensor-type-ch1=J"});
    QVERIFY(write.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("RX 01 06"), 10000);
    ::kill(pid_t(write.processId()), SIGINT);
    QVERIFY(write.waitForFinished(10000));
    QCOMPARE(write.exitStatus(), QProcess::NormalExit);
    QCOMPARE(write.exitCode(), 130);
    QCOMPARE(QString::fromUtf8(write.readAllStandardOutput()),
             QString("offset-ch1=1.5: sent, not confirmed: the module echoed it; interrupted "
                     "before the read-back\n"
                     "offset-ch2=2.5: not sent: interrupted\n"
                     "sensor-type-ch1=J: not sent: interrupted\n"));
    QCOMPARE(QString::fromUtf8(write.readAllStandardError()),
             QString("mk64d write: interrupted\n"));
    // The module took the first value and nothing after it.
    QCOMPARE(sim.log().count("RX 01 06"), 1);
}

void TstMk64d::tcpRoad() {
    // A module that leaves the device server's rate is no longer heard through it: the write
    // went out and was answered, its read-back was not.
    {
        SimProcess sim(simRoad(true));
        QVERIFY(sim.waitReady());
        const auto run = runMk64d(
            {"--port", portOf(sim, true), "--timeout", "100", "write", "line-speed=19200"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("line-speed=19200: sent, not confirmed: read back: time-out"),
                 qPrintable(run.out));
    }
    // The TCP side alone, and a vanished port closes the connection.
    {
        SimProcess sim({"--tcp", "0", "--tcp-only", "--fault", "vanish:1"});
        QVERIFY(sim.waitReady());
        const QString port = sim.printed().section('\n', 0, 0);
        QVERIFY(port.startsWith("tcp://"));
        const auto run = runMk64d({"--port", port, "read", "all"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("port gone"), qPrintable(run.err));
    }
    // Nothing listening, and a malformed address.
    {
        const auto refused = runMk64d({"--port", "tcp://127.0.0.1:1", "read", "temp-ch1"});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains("cannot open tcp://127.0.0.1:1"), qPrintable(refused.err));
        const auto malformed = runMk64d({"--port", "tcp://127.0.0.1", "read", "temp-ch1"});
        QCOMPARE(malformed.exitCode, 2);
    }
}

void TstMk64d::severalStationsOnOneLine() {
    SimProcess sim({"--address", "3", "--address", "17", "--tcp", "0"});
    QVERIFY(sim.waitReady());
    // Each station keeps its own registers, on the terminal and through the device server.
    auto run = runMk64d({"--port", sim.link(), "--address", "17", "write", "offset-ch2=-1.5"});
    QCOMPARE(run.exitCode, 0);
    run = runMk64d({"--port", portOf(sim, true), "--address", "17", "--csv", "read",
                    "station-address", "offset-ch2"});
    QCOMPARE(run.out, QString("register,value\nstation-address,17\noffset-ch2,-1.5\n"));
    run = runMk64d(
        {"--port", sim.link(), "--address", "3", "--csv", "read", "station-address", "offset-ch2"});
    QCOMPARE(run.out, QString("register,value\nstation-address,3\noffset-ch2,0.0\n"));
    run =
        runMk64d({"--port", sim.link(), "--address", "1", "--timeout", "50", "read", "offset-ch2"});
    QCOMPARE(run.exitCode, 1);
}

void TstMk64d::searchFindsEachModuleAtItsRate() {
    SimProcess slow({"--baud", "1200"});
    SimProcess middle({"--baud", "19200", "--address", "9"});
    SimProcess fast({"--baud", "115200"});
    QVERIFY(slow.waitReady() && middle.waitReady() && fast.waitReady());
    const auto run = runMk64d(
        {"--csv", "search", "--ports", slow.link() + "," + middle.link() + "," + fast.link()});
    QCOMPARE(run.exitCode, 0);
    // Each once, at the rate it answers at and no other.
    QCOMPARE(run.out, QString("port,device,baud,address\n%1,%1,1200,1\n%2,%2,19200,9\n"
                              "%3,%3,115200,1\n")
                          .arg(slow.link(), middle.link(), fast.link()));
    // Every rate but 43000 was tried, one probe each, on every port.
    QTRY_VERIFY(fast.log().contains("line at 300 bit/s"));
    QVERIFY(fast.log().contains("line at 57600 bit/s"));
    QVERIFY(!fast.log().contains("line at 43000 bit/s"));
}

// The broadcast probe and the module's own address find the same module, as do a rate given
// twice and a port given twice: it is listed once. Over a TCP road the gateway's line answers at
// every rate: one rate is tried (--baud's), and several given are refused.
void TstMk64d::searchListsEachModuleOnce() {
    SimProcess sim({"--modbus-tcp", "0"});
    QVERIFY(sim.waitReady());
    const auto line = runMk64d({"search", "--ports", sim.link() + "," + sim.link(), "--rates",
                                "9600,9600", "--addresses", "0-2", "--quiet"});
    QCOMPARE(line.exitCode, 0);
    QCOMPARE(line.out, QString("%1\t%1\t9600 bit/s\tstation 1\n").arg(sim.link()));

    QString gateway;
    for (const QString& printed : sim.printed().split('\n'))
        if (printed.startsWith("modbus-tcp://"))
            gateway = printed.trimmed();
    QVERIFY2(!gateway.isEmpty(), qPrintable(sim.printed()));
    const auto tcp = runMk64d({"search", "--ports", gateway, "--addresses", "1", "--quiet"});
    QCOMPARE(tcp.exitCode, 0);
    QCOMPARE(tcp.out, QString("%1\t%1\t9600 bit/s\tstation 1\n").arg(gateway));
    const auto rates =
        runMk64d({"search", "--ports", gateway, "--rates", "9600,19200", "--addresses", "1"});
    QCOMPARE(rates.exitCode, 2);
    QVERIFY2(rates.err.contains("give one --rates"), qPrintable(rates.err));
}

// Ctrl+C in a long search: what was found so far is printed, exit 130.
void TstMk64d::searchInterruptedTellsWhatItFound() {
    SimProcess sim(QStringList{});
    QVERIFY(sim.waitReady());
    QProcess search;
    search.start(MK64D_PATH,
                 {"search", "--ports", sim.link(), "--rates", "9600", "--addresses", "1-247"});
    QVERIFY(search.waitForStarted());
    // Station 1 is the first probe; a progress line comes once a second after it.
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += search.readAllStandardError()).contains("probes, now"), 20000);
    ::kill(pid_t(search.processId()), SIGINT);
    QVERIFY(search.waitForFinished(10000));
    QCOMPARE(search.exitStatus(), QProcess::NormalExit);
    QCOMPARE(search.exitCode(), 130);
    QCOMPARE(QString::fromUtf8(search.readAllStandardOutput()),
             QString("%1\t%1\t9600 bit/s\tstation 1\n").arg(sim.link()));
    err += search.readAllStandardError();
    QVERIFY2(err.contains("interrupted; 1 found so far"), err.constData());
}

// Ctrl+C while the inventory reads the modules found: the rows read so far are printed whole,
// the modules not read yet keep their rows, said interrupted; exit 130.
void TstMk64d::inventoryInterruptedKeepsWhatItRead() {
    SimProcess sim({"--address", "1", "--address", "2", "--address", "3", "--delay", "200"});
    QVERIFY(sim.waitReady());
    QProcess search;
    search.start(MK64D_PATH, {"search", "--ports", sim.link(), "--rates", "9600", "--addresses",
                              "1-3", "--answer-ms", "400", "--inventory"});
    QVERIFY(search.waitForStarted());
    // Registers 8 and 9 are read by the inventory only: station 2's settings are being read.
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("RX 02 03 00 08"), 30000);
    ::kill(pid_t(search.processId()), SIGINT);
    QVERIFY(search.waitForFinished(10000));
    QCOMPARE(search.exitStatus(), QProcess::NormalExit);
    QCOMPARE(search.exitCode(), 130);
    const QStringList rows =
        QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 4); // the header and one row a module
    const int columns = int(rows[0].count('\t'));
    QVERIFY2(rows[1].startsWith(sim.link() + "\t9600\t1\t") && rows[1].count('\t') == columns,
             qPrintable(rows[1]));
    // Station 2 is read whole or said interrupted, as the signal meets it; station 3 is not read.
    QVERIFY2(rows[2].count('\t') == columns || rows[2].endsWith("interrupted"),
             qPrintable(rows[2]));
    QCOMPARE(rows[3], sim.link() + "\t9600\t3\tinterrupted");
}

void TstMk64d::searchFindsTwoModulesOnOneLine() {
    SimProcess line({"--baud", "115200", "--address", "3", "--address", "17", "--delay", "1"});
    QVERIFY(line.waitReady());
    const auto run = runMk64d({"--json", "search", "--ports", line.link(), "--rates", "115200",
                               "--addresses", "1-20", "--answer-ms", "200"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString("[{\"address\":3,\"baud\":115200,\"device\":\"%1\",\"port\":\"%1\"},"
                              "{\"address\":17,\"baud\":115200,\"device\":\"%1\",\"port\":"
                              "\"%1\"}]\n")
                          .arg(line.link()));
    // A silent line: nothing found is a device error.
    SimProcess silent({"--fault", "silent"});
    QVERIFY(silent.waitReady());
    const auto none = runMk64d({"search", "--ports", silent.link(), "--rates", "9600,19200"});
    QCOMPARE(none.exitCode, 1);
    QVERIFY(none.err.contains("no module found"));
    // The default broadcast probe points at the search by address; a search by address does not.
    QVERIFY(none.err.contains("a module that does not answer broadcasts is found with "
                              "--addresses 1-247"));
    const auto byAddress =
        runMk64d({"search", "--ports", silent.link(), "--rates", "9600", "--addresses", "1-3"});
    QCOMPARE(byAddress.exitCode, 1);
    QVERIFY(byAddress.err.contains("no module found"));
    QVERIFY(!byAddress.err.contains("broadcasts"));
    QCOMPARE(runMk64d({"search", "--ports", silent.link(), "--rates", "43000"}).exitCode, 2);
    QCOMPARE(runMk64d({"search", "--ports", silent.link(), "--addresses", "5-2"}).exitCode, 2);
}

void TstMk64d::searchNamesThePortsItProbed_data() {
    QTest::addColumn<bool>("portsGiven");
    QTest::newRow("the system's ports (MK64D_SERIAL_PORTS)") << false;
    QTest::newRow("--ports") << true;
}

// A search that finds nothing names the ports it probed. Over the system's list it says how to
// give other ports rather than more addresses; over the ports given, how to ask every address.
void TstMk64d::searchNamesThePortsItProbed() {
    QFETCH(bool, portsGiven);
    SimProcess silent({"--fault", "silent"});
    QVERIFY(silent.waitReady());
    QStringList args{"search", "--rates", "9600", "--quiet"};
    if (portsGiven)
        args << "--ports" << silent.link();
    qputenv("MK64D_SERIAL_PORTS", silent.link().toLocal8Bit());
    const auto run = runMk64d(args);
    qunsetenv("MK64D_SERIAL_PORTS");
    QCOMPARE(run.exitCode, 1);
    const QString probed = portsGiven ? silent.link() : QString("COM1 (%1)").arg(silent.link());
    QVERIFY2(run.err.startsWith("mk64d search: no module found on " + probed + "\n"),
             qPrintable(run.err));
    QCOMPARE(run.err.contains("--addresses 1-247"), portsGiven);
    QCOMPARE(run.err.contains("give others with --ports LIST"), !portsGiven);
    QVERIFY(!run.err.contains("cannot open"));
    QCOMPARE(run.err.contains("MK64D_SERIAL_PORTS="), !portsGiven);
}

void TstMk64d::refusedPortNamesItsGroup_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("prefix"); // where the reason begins
    QTest::newRow("read") << QStringList{"read", "temp-ch1"} << "mk64d read: cannot open ";
    QTest::newRow("search") << QStringList{"search", "--rates", "9600", "--ports", "PORT"}
                            << "mk64d search: PORT: ";
}

// A user outside the port's group is refused with the group named and how to join it: mk64d
// run as nobody (a copy in a folder nobody can read) on the simulator's pseudo-terminal, which
// only root may open.
void TstMk64d::refusedPortNamesItsGroup() {
    QFETCH(QStringList, command);
    QFETCH(QString, prefix);
    if (::geteuid() != 0)
        QSKIP("runs mk64d as another user, which needs root");
    SimProcess sim;
    QVERIFY(sim.waitReady());
    const QString device = QFileInfo(sim.link()).canonicalFilePath();
    QTemporaryDir bin;
    QVERIFY(QFile::setPermissions(bin.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
    const QString copy = bin.filePath("mk64d");
    QVERIFY(QFile::copy(MK64D_PATH, copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                            QFile::ExeOther));
    QVERIFY(QFile::setPermissions(device, QFile::ReadOwner | QFile::WriteOwner));
    command.replaceInStrings("PORT", device);
    prefix.replace("PORT", device);
    const auto run = runProgram(
        "runuser", QStringList{"-u", "nobody", "--", copy, "--port", device} + command, 30000);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(prefix + device + ": Permission denied; the port is for the group "),
             qPrintable(run.err));
    QVERIFY2(run.err.contains("join it with \"adduser "), qPrintable(run.err));
    QVERIFY2(run.err.contains(" and log in again"), qPrintable(run.err));
    // A port not opened was not searched: no other addresses to try there.
    QVERIFY2(!run.err.contains("--addresses"), qPrintable(run.err));
}

void TstMk64d::help() {
    for (const QString command : {"read", "write", "watch", "search", "ports"}) {
        const auto run = runMk64d({command, "--help"});
        QCOMPARE(run.exitCode, 0);
        // Answered before the application starts, still under the program's own name.
        QVERIFY2(run.out.startsWith(QString("Usage: %1 [options] %2 ").arg(MK64D_PATH, command)),
                 qPrintable(run.out));
        QVERIFY2(run.out.contains("mk64d " + command + ":"), qPrintable(run.out));
        QVERIFY(run.out.contains("--port"));
    }
    const auto top = runMk64d({"--help"});
    QCOMPARE(top.exitCode, 0);
    QVERIFY(top.out.contains("Exit codes"));
    for (const QStringList& asked : {QStringList{"--version"}, QStringList{"read", "-v"}}) {
        const auto version = runMk64d(asked);
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, QString("mk64d " MK64D_VERSION "\n"));
    }
    // A refused option is told, not passed over for the help.
    const auto refused = runMk64d({"--bogus", "--help"});
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains("Unknown option 'bogus'"), qPrintable(refused.err));
    QCOMPARE(runMk64d({}).exitCode, 2);
    QCOMPARE(runMk64d({"frobnicate"}).exitCode, 2);
}

QTEST_GUILESS_MAIN(TstMk64d)
#include "tst_mk64d.moc"
