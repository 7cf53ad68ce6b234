// Commissioning a line of modules with mk64d against mk64d-sim: save one module's settings,
// apply them to others, follow a new line speed, readdress, take an inventory, and refuse a
// document before anything is sent.
#include "simprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Returns the path, or an empty string when the file could not be opened or written whole. The
// QFile is closed as the function returns, so the bytes are on disk before another program opens
// the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// `read --csv` of one module: "name,value" lines after the header.
QString readCsv(const SimProcess& sim, int address, const QStringList& names,
                const QString& baud = "9600") {
    // The short time-out keeps the reads that are meant to find no station quick.
    const auto run =
        runMk64d(QStringList{"--port", sim.link(), "--baud", baud, "--address",
                             QString::number(address), "--timeout", "200", "--csv", "read"} +
                 names);
    // section() from field 1 on drops the header line. A failed run gives "exit N" in place of the
    // values, so a test can expect a silent station by comparing with "exit 1".
    return run.exitCode == 0 ? run.out.section('\n', 1) : "exit " + QString::number(run.exitCode);
}

} // namespace

// Each test starts its own simulator, runs mk64d against its link and checks both what mk64d
// prints and what the simulator logged. The log is written from the modules' side: RX is a
// request, TX a reply, followed by the address and the Modbus function, so "RX 03 06" is a
// single-register write to station 3.
class TstCommissioning : public QObject {
    Q_OBJECT
private slots:
    void saveThenApplyToALine();
    void applyToALineWithARefusingModule();
    void lineSpeedFollowedToTheNewRate();
    void readdressOntoATakenAddress();
    void interruptedApply();
    void refusedDocuments_data();
    void refusedDocuments();
    void inventory();
    void inventoryOfAModuleThatCannotBeRead();
    void saveToStandardOutputAndRefusals();
};

// Station 3 keeps its defaults while stations 4 and 5 are set alike; then station 4 is saved and
// its file applied to all three, first dry, then for real, then once more. The steps share one
// simulator, so each relies on the state and the log left by those before it.
void TstCommissioning::saveThenApplyToALine() {
    SimProcess sim({"--address", "3", "--address", "4", "--address", "5", "--delay", "1"});
    QVERIFY(sim.waitReady());
    QTemporaryDir dir;
    // Station 4 is set up by hand; station 5 holds the same from the start.
    for (const QString address : {"4", "5"})
        QCOMPARE(runMk64d({"--port", sim.link(), "--address", address, "write", "offset-ch2=-1.5",
                           "sensor-type-ch1=T"})
                     .exitCode,
                 0);
    const QString file = dir.filePath("station4.json");
    const auto save = runMk64d({"--port", sim.link(), "--address", "4", "config", "save", file});
    QCOMPARE(save.exitCode, 0);
    // The eight are the entries of "settings" checked below; the random number is stored beside
    // them and is not counted.
    QCOMPARE(save.out, "station 4: 8 settings saved to " + file + "\n");
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QJsonObject document = QJsonDocument::fromJson(saved.readAll()).object();
    QCOMPARE(document.value("format-version").toInt(), 1);
    QCOMPARE(document.value("port").toString(), sim.link());
    // The time differs from run to run, so only its form is checked.
    QVERIFY(QDateTime::fromString(document.value("time").toString(), Qt::ISODate).isValid());
    QVERIFY(document.value("program").toString().startsWith("mk64d "));
    // readCsv() gives "random-id,N" and a line end; the part after the comma still has that line
    // end, so one is added to the document's number too.
    QCOMPARE(QString::number(document.value("random-id").toInt()) + "\n",
             readCsv(sim, 4, {"random-id"}).section(',', 1));
    // The whole object is compared, so a setting added to or missing from the saved document fails
    // here. Numbers are saved as JSON numbers, parity and sensor types as strings.
    QCOMPARE(document.value("settings").toObject(), QJsonObject({{"station-address", 4},
                                                                 {"line-speed", 9600},
                                                                 {"stop-bits", 1},
                                                                 {"parity", "none"},
                                                                 {"offset-ch1", 0},
                                                                 {"offset-ch2", -1.5},
                                                                 {"sensor-type-ch1", "T"},
                                                                 {"sensor-type-ch2", "K"}}));

    // The dry run tells what differs and sends no write.
    const QString args = "--port " + sim.link() + " config apply " + file + " --addresses 3-5";
    // The writes by hand have already left matches in the log, so the dry run is judged by this
    // count staying the same and not by its being zero.
    const int writesBefore = sim.log().count(" 06 ");
    // The command line is split at each space, so neither the link nor the file's path may contain
    // one.
    const auto dry = runMk64d(args.split(' ') << "--dry-run");
    QCOMPARE(dry.exitCode, 0);
    QCOMPARE(dry.out, QString("station 3: offset-ch2 0.0 -> -1.5\n"
                              "station 3: sensor-type-ch1 K -> T\n"
                              "station 3: differs in 2 settings, nothing written\n"
                              "station 4: unchanged\n"
                              "station 5: unchanged\n"));
    // The notice goes to standard error, which leaves standard output with nothing but the
    // stations' reports.
    QCOMPARE(dry.err, QString("mk64d config: station-address=4 is skipped: a station address is "
                              "written to one module at a time (mk64d readdress OLD NEW)\n"));
    QCOMPARE(sim.log().count(" 06 "), writesBefore);

    const auto apply = runMk64d(args.split(' '));
    QCOMPARE(apply.exitCode, 0);
    QCOMPARE(apply.out, QString("station 3: offset-ch2 0.0 -> -1.5\n"
                                "station 3: sensor-type-ch1 K -> T\n"
                                "station 3: applied offset-ch2=-1.5, sensor-type-ch1=T\n"
                                "station 4: unchanged\n"
                                "station 5: unchanged\n"));
    // The address is read as well: station 3 must still be 3 although the file says 4.
    QCOMPARE(readCsv(sim, 3, {"station-address", "offset-ch2", "sensor-type-ch1"}),
             QString("station-address,3\noffset-ch2,-1.5\nsensor-type-ch1,T\n"));
    // Two writes, each read back: nothing more went to the line's modules.
    QCOMPARE(sim.log().count("RX 03 06"), 2);

    // As data, applied again: every module holds it now.
    const auto again = runMk64d(args.split(' ') << "--json");
    QCOMPARE(again.exitCode, 0);
    const QJsonArray reports = QJsonDocument::fromJson(again.out.toUtf8()).array();
    QCOMPARE(reports.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject report = reports[i].toObject();
        QCOMPARE(report.value("address").toInt(), 3 + i);
        QCOMPARE(report.value("status").toString(), QString("unchanged"));
        // The file's station-address is 4. Station 4 (i = 1) holds that already and skips nothing;
        // stations 3 and 5 each list it as their one skipped setting.
        QCOMPARE(report.value("skipped").toArray().size(), i == 1 ? 0 : 1);
    }
}

// Station 3's settings applied to itself, to station 4 that differs in three, and to station 5
// whose thermocouple type of channel 1 refuses writes with exception 4.
void TstCommissioning::applyToALineWithARefusingModule() {
    // The @5 limits the fault to station 5; station 4 takes the same sensor-type-ch1=J below.
    SimProcess sim({"--address", "3", "--address", "4", "--address", "5", "--delay", "1", "--fault",
                    "refuse-write:600@5"});
    QVERIFY(sim.waitReady());
    QTemporaryDir dir;
    QCOMPARE(runMk64d({"--port", sim.link(), "--address", "3", "write", "offset-ch1=1.5",
                       "sensor-type-ch1=J", "sensor-type-ch2=N"})
                 .exitCode,
             0);
    const QString file = dir.filePath("station3.json");
    QCOMPARE(runMk64d({"--port", sim.link(), "--address", "3", "config", "save", file}).exitCode,
             0);
    const QStringList args{"--port", sim.link(), "config", "apply", file, "--addresses", "3-5"};
    const auto apply = runMk64d(args);
    // One failed station is enough for exit code 1, even though station 3 needed nothing and
    // station 4 took everything.
    QCOMPARE(apply.exitCode, 1);
    // A refusal ends the writes to that module: at station 5 offset-ch1 went through,
    // sensor-type-ch1 was refused and sensor-type-ch2 was not tried. The report names all three
    // outcomes, so the user knows what state the module is in.
    QCOMPARE(apply.out, QString("station 3: unchanged\n"
                                "station 4: offset-ch1 0.0 -> 1.5\n"
                                "station 4: sensor-type-ch1 K -> J\n"
                                "station 4: sensor-type-ch2 K -> N\n"
                                "station 4: applied offset-ch1=1.5, sensor-type-ch1=J, "
                                "sensor-type-ch2=N\n"
                                "station 5: offset-ch1 0.0 -> 1.5\n"
                                "station 5: sensor-type-ch1 K -> J\n"
                                "station 5: sensor-type-ch2 K -> N\n"
                                "station 5: failed: sensor-type-ch1=J: the module refused it: "
                                "exception 4 (server device failure); applied before it: "
                                "offset-ch1=1.5; not written: sensor-type-ch2=N\n"));
    // The one refusal came from station 5, and station 3 got no write but the three by hand.
    QCOMPARE(sim.log().count(QRegularExpression("TX [0-9A-F]{2} 86 ")), 1);
    // In Modbus an exception reply carries the function with its top bit set, so a refused 06
    // comes back as 86, followed by the exception code, here 04.
    QVERIFY2(sim.log().contains("TX 05 86 04"), qPrintable(sim.log()));
    QCOMPARE(sim.log().count("RX 03 06"), 3);
    QCOMPARE(readCsv(sim, 4, {"offset-ch1", "sensor-type-ch1", "sensor-type-ch2"}),
             QString("offset-ch1,1.5\nsensor-type-ch1,J\nsensor-type-ch2,N\n"));
    // Nothing is rolled back: the offset written before the refusal stays at 1.5, while both
    // sensor types are still K.
    QCOMPARE(readCsv(sim, 5, {"offset-ch1", "sensor-type-ch1", "sensor-type-ch2"}),
             QString("offset-ch1,1.5\nsensor-type-ch1,K\nsensor-type-ch2,K\n"));

    // As data, again: station 4 holds it now, station 5 fails at the same write.
    const auto json = runMk64d(QStringList(args) << "--json");
    QCOMPARE(json.exitCode, 1);
    const QJsonArray reports = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QStringList statuses;
    // A failed station does not cut the list short: there is one report per station, in the order
    // of the addresses.
    for (const auto& report : reports)
        statuses << report.toObject().value("status").toString();
    QCOMPARE(statuses, QStringList({"unchanged", "unchanged", "failed"}));
    // Station 5 has held offset-ch1=1.5 since the first run, so it no longer differs and two
    // writes are left: the one refused again and the one after it, which is not sent.
    QStringList writes;
    for (const auto& write : reports[2].toObject().value("writes").toArray())
        writes << write.toObject().value("status").toString();
    QCOMPARE(writes, QStringList({"refused", "not-sent"}));
}

// Parity, stop bits and rate are written in that order and the master follows each; both
// modules end at the new settings, and each was reached at the old ones first.
void TstCommissioning::lineSpeedFollowedToTheNewRate() {
    SimProcess sim({"--address", "3", "--address", "4", "--delay", "1"});
    QVERIFY(sim.waitReady());
    QTemporaryDir dir;
    // The document names line-speed first, yet the report below has stop-bits first: the order of
    // the writes does not follow the file.
    const QString file =
        writeFile(dir, "fast.json",
                  R"({"format-version": 1, "settings": {"line-speed": 115200, "stop-bits": 2}})");
    // Both stations start at 9600 with one stop bit. After station 3 has been left at the new
    // settings, the master has to go back to the old ones to reach station 4.
    const auto apply =
        runMk64d({"--port", sim.link(), "config", "apply", file, "--addresses", "3,4"});
    QCOMPARE(apply.exitCode, 0);
    QCOMPARE(apply.out, QString("station 3: stop-bits 1 -> 2\n"
                                "station 3: line-speed 9600 -> 115200\n"
                                "station 3: applied stop-bits=2, line-speed=115200\n"
                                "station 4: stop-bits 1 -> 2\n"
                                "station 4: line-speed 9600 -> 115200\n"
                                "station 4: applied stop-bits=2, line-speed=115200\n"));
    QCOMPARE(readCsv(sim, 4, {"line-speed", "stop-bits"}, "115200"),
             QString("line-speed,115200\nstop-bits,2\n"));
    // Station 3 has left the old rate, so a read at 9600 gets no answer and mk64d ends with 1.
    QCOMPARE(readCsv(sim, 3, {"line-speed"}, "9600"), QString("exit 1"));
    // Each module's read-back of its new rate was answered at that rate.
    for (const QString station : {"03", "04"})
        QVERIFY2(QRegularExpression("TX " + station +
                                    " 03 02 00 0B [0-9A-F ]+\\(after [0-9]+ ms at "
                                    "115200 bit/s\\)")
                     .match(sim.log())
                     .hasMatch(),
                 qPrintable(sim.log()));
}

// The random number tells the modules apart whatever their address, so it shows here which module
// answers at an address before and after the move.
void TstCommissioning::readdressOntoATakenAddress() {
    SimProcess sim({"--address", "3", "--address", "7", "--delay", "1"});
    QVERIFY(sim.waitReady());
    // The number is taken out of "random-id,N"; trimmed() removes the line end so that it can be
    // put inside the expected messages.
    const QString seven = readCsv(sim, 7, {"random-id"}).section(',', 1).trimmed();
    const auto taken = runMk64d({"--port", sim.link(), "readdress", "3", "7"});
    QCOMPARE(taken.exitCode, 1);
    QCOMPARE(taken.err, "mk64d readdress: station 7 answers already: its random number " + seven +
                            "; nothing was written\n");
    // The new address is asked before anything is written, so a taken one leaves station 3 without
    // a single write.
    QCOMPARE(sim.log().count("RX 03 06"), 0);

    const QString three = readCsv(sim, 3, {"random-id"}).section(',', 1).trimmed();
    const auto moved = runMk64d({"--port", sim.link(), "readdress", "3", "9"});
    QCOMPARE(moved.exitCode, 0);
    QCOMPARE(moved.out, "station 3 -> 9: confirmed at 9 (random number " + three +
                            "); station 3 answers no longer\n");
    // The same random number at 9 as before at 3 shows that this is the module that was moved, not
    // another one answering.
    QCOMPARE(readCsv(sim, 9, {"random-id"}), "random-id," + three + "\n");
    QCOMPARE(readCsv(sim, 3, {"random-id"}), QString("exit 1"));
    // Station 3 is gone, and the same address twice is no readdress.
    QCOMPARE(runMk64d({"--port", sim.link(), "--timeout", "100", "readdress", "3", "10"}).exitCode,
             1);
    // Wrong arguments end with 2, a failure on the line with 1. Address 9 does exist at this
    // point, so the 2 comes from the arguments; 248 is one above 247, the highest Modbus station
    // address.
    QCOMPARE(runMk64d({"--port", sim.link(), "readdress", "9", "9"}).exitCode, 2);
    QCOMPARE(runMk64d({"--port", sim.link(), "readdress", "9", "248"}).exitCode, 2);
}

// Ctrl+C during a write: the value on the line is echoed, nothing after it is sent, and the
// report says so for every module.
void TstCommissioning::interruptedApply() {
    // The delay of 1500 ms holds back each reply, which leaves time to send the signal between the
    // write's arrival and its echo. The time-out of 5000 ms given below must stay above it, or the
    // reads before the write would fail.
    SimProcess sim({"--address", "3", "--address", "4", "--delay", "1500"});
    QVERIFY(sim.waitReady());
    QTemporaryDir dir;
    const QString file = writeFile(
        dir, "doc.json",
        R"({"format-version": 1, "settings": {"offset-ch1": 1.5, "sensor-type-ch1": "J"}})");
    // Started directly and not through runMk64d(), which returns only when the program has ended:
    // the signal needs the process id while it runs.
    QProcess apply;
    apply.start(MK64D_PATH, {"--port", sim.link(), "--timeout", "5000", "config", "apply", file,
                             "--addresses", "3,4"});
    QVERIFY(apply.waitForStarted());
    // The signal must wait until the write is in the simulator's log. Sent earlier, it would
    // interrupt the reading of station 3 and the report would be another one. The wait is long
    // because every read before the write takes its 1.5 s as well.
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("RX 03 06"), 30000);
    ::kill(pid_t(apply.processId()), SIGINT);
    QVERIFY(apply.waitForFinished(20000));
    // A normal exit means that the program caught the signal and ended by itself; one killed by it
    // would count as a crash.
    QCOMPARE(apply.exitStatus(), QProcess::NormalExit);
    // 128 plus 2, the number of SIGINT: the shell's usual code for a program ended by Ctrl+C.
    QCOMPARE(apply.exitCode(), 130);
    // The offset counts as sent but not confirmed, because only a read-back confirms a write and
    // the interruption came before it. Station 4 gets a line too, so no address of the list is
    // left without a report.
    QCOMPARE(QString::fromUtf8(apply.readAllStandardOutput()),
             QString("station 3: offset-ch1 0.0 -> 1.5\n"
                     "station 3: sensor-type-ch1 K -> J\n"
                     "station 3: interrupted; applied: nothing; offset-ch1=1.5 sent, not "
                     "confirmed: the module echoed it; interrupted before the read-back; not "
                     "written: sensor-type-ch1=J\n"
                     "station 4: interrupted: not read\n"));
    QCOMPARE(QString::fromUtf8(apply.readAllStandardError()),
             QString("mk64d config: interrupted\n"));
    QCOMPARE(sim.log().count("RX 03 06"), 1);
    // Station 4 was not even read: no frame of any kind went to it.
    QVERIFY(!sim.log().contains("RX 04"));
}

// Each message is only the part of the error that tells the reason; refusedDocuments() checks the
// file name before it and the ending after it.
void TstCommissioning::refusedDocuments_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");

    QTest::newRow("another format version")
        << QByteArray(R"({"format-version": 2, "settings": {"parity": "none"}})")
        << "format-version 2 is not one this program reads (it reads 1)";
    // A valid offset-ch1 stands beside the unknown name. A program that wrote settings while still
    // checking them could send that offset before it met the bad one; the same holds for the next
    // row.
    QTest::newRow("unknown setting")
        << QByteArray(R"({"format-version": 1, "settings": {"offset-ch1": 1, "gain-ch1": 2}})")
        << "unknown setting 'gain-ch1'";
    QTest::newRow("value out of range")
        << QByteArray(R"({"format-version": 1, "settings": {"offset-ch1": 1, "parity": "mark"}})")
        << "setting 'parity': refused parity=mark";
    QTest::newRow("not JSON") << QByteArray("offset-ch1=1") << "not a JSON document";
}

// The whole document is checked first: a refused one sends nothing at all, to any module.
void TstCommissioning::refusedDocuments() {
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    SimProcess sim({"--address", "3", "--address", "4"});
    QVERIFY(sim.waitReady());
    QTemporaryDir dir;
    const QString file = writeFile(dir, "doc.json", document);
    const auto run =
        runMk64d({"--port", sim.link(), "config", "apply", file, "--addresses", "3,4"});
    // A refused document ends with 2, like wrong arguments, and not with the 1 of a station that
    // failed.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("mk64d config: " + file + ": "), qPrintable(run.err));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY2(run.err.endsWith("; nothing was written\n"), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    // No request at all may be logged, not even a read: the check is over before the modules are
    // asked for their present values.
    QVERIFY2(!sim.log().contains("RX"), qPrintable(sim.log()));
}

// The inventory lists each module with every setting; `apply --dry-run` over its addresses
// tells which differ from a file.
void TstCommissioning::inventory() {
    // The modules are at 19200, the second of the two rates searched below, so every direct
    // command has to name the rate.
    SimProcess sim({"--baud", "19200", "--address", "2", "--address", "6", "--delay", "1"});
    QVERIFY(sim.waitReady());
    QCOMPARE(runMk64d({"--port", sim.link(), "--baud", "19200", "--address", "6", "write",
                       "sensor-type-ch2=E", "offset-ch1=-0.3"})
                 .exitCode,
             0);
    const QString two = readCsv(sim, 2, {"random-id"}, "19200").section(',', 1).trimmed();
    const QString six = readCsv(sim, 6, {"random-id"}, "19200").section(',', 1).trimmed();
    const QStringList search{"search",      "--ports", sim.link(), "--rates",    "9600,19200",
                             "--addresses", "1-7",     "--quiet",  "--inventory"};
    const auto text = runMk64d(search);
    QCOMPARE(text.exitCode, 0);
    // Seven addresses are tried at two rates, but only the two that answer get a row; silent ones
    // leave nothing in the table.
    QCOMPARE(text.out,
             QString("port\tbaud\taddress\trandom-id\tstation-address\tline-speed\tstop-bits\t"
                     "parity\toffset-ch1\toffset-ch2\tsensor-type-ch1\tsensor-type-ch2\n"
                     "%1\t19200\t2\t%2\t2\t19200\t1\tnone\t0.0\t0.0\tK\tK\n"
                     "%1\t19200\t6\t%3\t6\t19200\t1\tnone\t-0.3\t0.0\tK\tE\n")
                 .arg(sim.link(), two, six));
    const auto csv = runMk64d(QStringList{"--csv"} + search);
    // Unlike the text table, the CSV has a device column after the port and an error column at the
    // end.
    QCOMPARE(csv.out.section('\n', 0, 0),
             QString("port,device,baud,address,random-id,station-address,line-speed,stop-bits,"
                     "parity,offset-ch1,offset-ch2,sensor-type-ch1,sensor-type-ch2,error"));
    QCOMPARE(csv.out.section('\n', 2, 2),
             QString("%1,%1,19200,6,%2,6,19200,1,none,-0.3,0.0,K,E,").arg(sim.link(), six));
    const auto json = runMk64d(QStringList{"--json"} + search);
    const QJsonArray modules = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(modules.size(), 2);
    QCOMPARE(modules[1].toObject().value("settings").toObject().value("offset-ch1").toDouble(),
             -0.3);
    QCOMPARE(modules[1].toObject().value("random-id").toInt(), six.toInt());

    // The inventory's first module as a file, compared with the line.
    QTemporaryDir dir;
    // An inventory entry's settings have the same form as those of a saved document, so adding the
    // format version is enough to make a file that apply accepts.
    QJsonObject saved{{"format-version", 1}, {"settings", modules[0].toObject().value("settings")}};
    const QString file = writeFile(dir, "two.json", QJsonDocument(saved).toJson());
    const auto compare = runMk64d({"--port", sim.link(), "--baud", "19200", "config", "apply", file,
                                   "--addresses", "2,6", "--dry-run"});
    QCOMPARE(compare.exitCode, 0);
    // The arrow goes from what the module holds to what the file asks for: station 6 has -0.3 and
    // would get station 2's 0.0.
    QCOMPARE(compare.out, QString("station 2: unchanged\n"
                                  "station 6: offset-ch1 -0.3 -> 0.0\n"
                                  "station 6: sensor-type-ch2 E -> K\n"
                                  "station 6: differs in 2 settings, nothing written\n"));
}

// A module whose thermocouple registers cannot be read keeps its row, with the reason.
void TstCommissioning::inventoryOfAModuleThatCannotBeRead() {
    SimProcess sim({"--address", "2", "--fault", "missing:600", "--delay", "1"});
    QVERIFY(sim.waitReady());
    const auto run = runMk64d({"--csv", "search", "--ports", sim.link(), "--rates", "9600",
                               "--addresses", "2", "--quiet", "--inventory"});
    // The module was found, but its settings could not be read, and that alone makes the search
    // end with 1.
    QCOMPARE(run.exitCode, 1);
    // The nine fields from random-id to sensor-type-ch2 stay empty, one for each column, so that
    // the reason still falls under the error heading.
    QCOMPARE(run.out.section('\n', 1, 1),
             QString("%1,%1,9600,2,,,,,,,,,,reading its settings: exception 2 (illegal data "
                     "address)")
                 .arg(sim.link()));
}

// Three groups in turn: a save to standard output, saves that fail while running (exit code 1),
// and command lines refused for their arguments (exit code 2).
void TstCommissioning::saveToStandardOutputAndRefusals() {
    SimProcess sim({"--address", "6", "--delay", "1"});
    QVERIFY(sim.waitReady());
    const QStringList at6{"--port", sim.link(), "--address", "6", "--timeout", "100"};
    // A "-" in place of the file name sends the document to standard output. It must be alone
    // there, since the whole text is parsed as JSON.
    const auto out = runMk64d(at6 + QStringList{"config", "save", "-"});
    QCOMPARE(out.exitCode, 0);
    const QJsonObject document = QJsonDocument::fromJson(out.out.toUtf8()).object();
    QCOMPARE(document.value("settings").toObject().value("station-address").toInt(), 6);

    QTemporaryDir dir;
    // The folders in this path do not exist, so the file cannot be created although the module
    // answers.
    const auto unwritable =
        runMk64d(at6 + QStringList{"config", "save", dir.filePath("no/such/folder.json")});
    QCOMPARE(unwritable.exitCode, 1);
    QVERIFY2(unwritable.err.startsWith("mk64d config: cannot write "), qPrintable(unwritable.err));
    const auto absent = runMk64d({"--port", sim.link(), "--address", "5", "--timeout", "100",
                                  "config", "save", dir.filePath("five.json")});
    QCOMPARE(absent.exitCode, 1);
    QCOMPARE(absent.err, QString("mk64d config: station 5: reading its settings: time-out; "
                                 "nothing was saved\n"));
    // A module that could not be read must leave no file behind, not even an empty one.
    QVERIFY(!QFile::exists(dir.filePath("five.json")));

    const QString file = writeFile(dir, "doc.json", R"({"format-version": 1, "settings": {}})");
    // Each list is appended to at6, so a port and address 6 are already given. Among the address
    // ranges, 0-3 starts at 0, which Modbus keeps for broadcasts, and 5-2 runs backwards.
    for (const QStringList& args : {QStringList{"config"}, QStringList{"config", "load", file},
                                    QStringList{"config", "apply", file, "--addresses", "0-3"},
                                    QStringList{"config", "apply", file, "--addresses", "5-2"},
                                    QStringList{"--csv", "config", "apply", file},
                                    QStringList{"config", "save", file, "--addresses", "3"},
                                    QStringList{"config", "apply", dir.filePath("missing.json")},
                                    QStringList{"--address", "0", "config", "apply", file}}) {
        const auto run = runMk64d(at6 + args);
        // The message names the arguments, as the comparison alone would not tell which list of
        // the loop failed.
        QVERIFY2(run.exitCode == 2, qPrintable(args.join(' ') + ": " + run.err));
    }
    // Nothing of it reached the line but the saves' reads.
    QCOMPARE(sim.log().count("RX 06 06"), 0);
    // Help is given without any port.
    const auto help = runMk64d({"config", "--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.contains("--dry-run"));
}

QTEST_GUILESS_MAIN(TstCommissioning)
#include "tst_commissioning.moc"
