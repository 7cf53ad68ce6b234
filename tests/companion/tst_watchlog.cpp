// mk64d watch --output as a whole program: a file size limit and a full file system leave only
// whole records, counted in the summary; a log renamed, deleted or rotated with SIGHUP while the
// watch runs goes on under its name.
#include "simprocess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString kHeader = "time,temp-ch1,temp-ch2,status";
const QRegularExpression
    kRecord("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z,25\\.3,24\\.8,ok$");

// The lines of a log; a last one without its line end is marked.
QStringList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {"<missing>"};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    else
        lines.last() += "<cut>";
    return lines;
}

// The header, then whole records only; their number.
int wholeRecords(const QStringList& lines) {
    if (lines.isEmpty() || lines.first() != kHeader)
        return -1;
    for (const auto& line : lines.mid(1))
        if (!kRecord.match(line).hasMatch())
            return -1;
    return int(lines.size() - 1);
}

int summaryCount(const QString& err) {
    const auto found = QRegularExpression("mk64d watch: ([0-9]+) readings?").match(err);
    return found.hasMatch() ? found.captured(1).toInt() : -1;
}

// A tmpfs of `kib` KiB mounted on a fresh folder for the test's life; unmounted whatever fails.
class SmallFileSystem {
public:
    explicit SmallFileSystem(int kib) {
        mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", QString("size=%1k").arg(kib),
                                              "tmpfs", dir.path()}) == 0;
    }
    ~SmallFileSystem() {
        if (mounted)
            QProcess::execute("umount", {dir.path()});
    }
    QTemporaryDir dir;
    bool mounted = false;
};

} // namespace

class tst_WatchLog : public QObject {
    Q_OBJECT
private slots:
    void writeCutShortLeavesWholeRecords_data();
    void writeCutShortLeavesWholeRecords();
    void logMovedOrDeletedGoesOn_data();
    void logMovedOrDeletedGoesOn();
    void hangupReopensTheLog();
};

void tst_WatchLog::writeCutShortLeavesWholeRecords_data() {
    QTest::addColumn<bool>("fullFileSystem"); // else a file size limit
    QTest::addColumn<QString>("reason");
    QTest::newRow("ulimit -f 2") << false << "File too large";
    QTest::newRow("full tmpfs") << true << "No space left on device";
}

// The watch ends at the failed write with exit 1 (not killed by SIGXFSZ), says why, and the log
// holds exactly the readings the summary counts, each whole.
void tst_WatchLog::writeCutShortLeavesWholeRecords() {
    QFETCH(bool, fullFileSystem);
    QFETCH(QString, reason);
    SmallFileSystem small(16);
    QTemporaryDir plain;
    if (fullFileSystem && !small.mounted)
        QSKIP("mounting a tmpfs is refused here (the log's short writes are tested under a file "
              "size limit)");
    const QString file = (fullFileSystem ? small.dir.path() : plain.path()) + "/watch.csv";
    SimProcess sim;
    QVERIFY(sim.waitReady());
    const QString limit = fullFileSystem ? QString() : QStringLiteral("ulimit -f 2; ");
    QProcess shell;
    shell.start("bash", {"-c",
                         limit + "exec \"$0\" --port \"$1\" --csv watch temp-ch1 temp-ch2 "
                                 "--interval 0 --count 100000 --output \"$2\"",
                         MK64D_PATH, sim.link(), file});
    QVERIFY(shell.waitForFinished(60000));
    const QString err = QString::fromUtf8(shell.readAllStandardError());
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.exitCode(), 1);
    QVERIFY2(err.endsWith("mk64d watch: cannot write " + file + ": " + reason + "\n"),
             qPrintable(err));
    const auto lines = linesOf(file);
    const int records = wholeRecords(lines);
    QVERIFY2(records > 0, qPrintable(lines.join('\n').right(300)));
    QCOMPARE(summaryCount(err), records);
    QVERIFY(QFileInfo(file).size() <= 16 * 1024);
}

void tst_WatchLog::logMovedOrDeletedGoesOn_data() {
    QTest::addColumn<bool>("renamed"); // else deleted
    QTest::newRow("renamed") << true;
    QTest::newRow("deleted") << false;
}

// The first record after the move makes a new file under the name, begun with the header; it is
// told once. The readings counted are those in the two files.
void tst_WatchLog::logMovedOrDeletedGoesOn() {
    QFETCH(bool, renamed);
    QTemporaryDir dir;
    const QString file = dir.filePath("watch.csv");
    SimProcess sim;
    QVERIFY(sim.waitReady());
    QProcess watch;
    watch.start(MK64D_PATH, {"--port", sim.link(), "--csv", "watch", "temp-ch1", "temp-ch2",
                             "--interval", "20", "--output", file});
    QVERIFY(watch.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(wholeRecords(linesOf(file)) >= 3, 10000);
    if (renamed)
        QVERIFY(QFile::rename(file, file + ".1"));
    else
        QVERIFY(QFile::remove(file));
    QTRY_VERIFY_WITH_TIMEOUT(wholeRecords(linesOf(file)) >= 3, 10000);
    ::kill(pid_t(watch.processId()), SIGINT);
    QVERIFY(watch.waitForFinished(10000));
    QCOMPARE(watch.exitCode(), 0);

    const QString err = QString::fromUtf8(watch.readAllStandardError());
    const QString told = "mk64d watch: " + file + " was moved or deleted: writing a new " + file;
    QCOMPARE(err.count(told), 1);
    const int now = wholeRecords(linesOf(file));
    QVERIFY(now >= 3);
    if (renamed) {
        const int before = wholeRecords(linesOf(file + ".1"));
        QVERIFY(before >= 3);
        QCOMPARE(summaryCount(err), before + now);
    } else {
        QVERIFY(summaryCount(err) > now);
    }
}

// logrotate's rename and postrotate SIGHUP: a new file under the name at once, before the next
// reading is due, and the old one keeps what was written before.
void tst_WatchLog::hangupReopensTheLog() {
    QTemporaryDir dir;
    const QString file = dir.filePath("watch.csv");
    SimProcess sim;
    QVERIFY(sim.waitReady());
    QProcess watch;
    watch.start(MK64D_PATH, {"--port", sim.link(), "--csv", "watch", "temp-ch1", "temp-ch2",
                             "--interval", "600000", "--output", file});
    QVERIFY(watch.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(wholeRecords(linesOf(file)) == 1, 10000);
    QVERIFY(QFile::rename(file, file + ".1"));
    ::kill(pid_t(watch.processId()), SIGHUP);
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(file), QStringList{kHeader}, 10000);
    ::kill(pid_t(watch.processId()), SIGINT);
    QVERIFY(watch.waitForFinished(10000));
    QCOMPARE(watch.exitCode(), 0);
    QCOMPARE(wholeRecords(linesOf(file + ".1")), 1);
    const QString err = QString::fromUtf8(watch.readAllStandardError());
    QCOMPARE(summaryCount(err), 1);
    QVERIFY2(!err.contains("moved or deleted"), qPrintable(err));
}

QTEST_GUILESS_MAIN(tst_WatchLog)
#include "tst_watchlog.moc"
