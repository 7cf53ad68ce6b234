// The log file of watch and trend: records whole or absent when a file size limit cuts a write
// short, a file moved or deleted while written made anew under its name (told once), and SIGHUP
// reopening it, as logrotate's rename, create and postrotate do.
#include "client/logfile.h"
#include "client/output.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <csignal>
#include <sys/resource.h>

namespace {

const QString kHeader = "time,temp-ch1,status";

QString record(int i) {
    return QString("2027-01-03T14:00:%1.000,25.%2,ok").arg(i % 60, 2, 10, QChar('0')).arg(i % 10);
}

QStringList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {"<missing>"};
    const QByteArray all = file.readAll();
    QStringList lines = QString::fromUtf8(all).split('\n');
    // A last record without its line end shows as a last element that is not empty.
    if (lines.last().isEmpty())
        lines.removeLast();
    else
        lines.last() += "<cut>";
    return lines;
}

} // namespace

class tst_LogFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { reportBrokenPipes(); } // as the programs do: SIGXFSZ ignored
    void writeCutShortLeavesWholeRecords_data();
    void writeCutShortLeavesWholeRecords();
    void movedOrDeletedLogIsMadeAnew_data();
    void movedOrDeletedLogIsMadeAnew();
    void hangupReopens();
};

void tst_LogFile::writeCutShortLeavesWholeRecords_data() {
    QTest::addColumn<int>("limit"); // bytes the process may write to a file
    // Within the header, within the second record, right at a record's end.
    QTest::newRow("in the header") << 10;
    QTest::newRow("in a record") << int(kHeader.size() + 1 + record(0).size() + 1 + 7);
    QTest::newRow("at a record's end") << int(kHeader.size() + 1 + 3 * (record(0).size() + 1));
}

void tst_LogFile::writeCutShortLeavesWholeRecords() {
    QFETCH(int, limit);
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    QString said;
    QTextStream err(&said);
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_FSIZE, &before); });
    rlimit limited = before;
    limited.rlim_cur = rlim_t(limit);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);

    LogFile log(path, err, "mk64d watch");
    QCOMPARE(log.open(), std::nullopt);
    std::optional<QString> failure = log.writeHeader(kHeader);
    int written = 0;
    while (!failure && written < 100)
        if (!(failure = log.write(record(written))))
            ++written;
    QCOMPARE(failure, std::optional<QString>(qt_error_string(EFBIG)));
    QCOMPARE(*failure, QString("File too large"));
    setrlimit(RLIMIT_FSIZE, &before);

    QStringList expected;
    if (limit > kHeader.size()) {
        expected << kHeader;
        for (int i = 0; i < written; ++i)
            expected << record(i);
    }
    QCOMPARE(linesOf(path), expected);
    QVERIFY(QFileInfo(path).size() <= limit);
    QVERIFY(said.isEmpty());
}

void tst_LogFile::movedOrDeletedLogIsMadeAnew_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("renamed") << "rename";
    QTest::newRow("deleted") << "delete";
    QTest::newRow("renamed, an empty one made") << "create";
    QTest::newRow("replaced by one with records") << "replace";
}

void tst_LogFile::movedOrDeletedLogIsMadeAnew() {
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString path = dir.filePath("watch.csv");
    const QString rotated = path + ".1";
    QString said;
    QTextStream err(&said);
    LogFile log(path, err, "mk64d watch");
    QCOMPARE(log.open(), std::nullopt);
    QCOMPARE(log.writeHeader(kHeader), std::nullopt);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(log.write(record(i)), std::nullopt);

    if (how == "delete") {
        QVERIFY(QFile::remove(path));
    } else {
        QVERIFY(QFile::rename(path, rotated));
        if (how != "rename") {
            QFile made(path);
            QVERIFY(made.open(QIODevice::WriteOnly));
            if (how == "replace")
                made.write("earlier\n");
        }
    }
    for (int i = 3; i < 6; ++i)
        QCOMPARE(log.write(record(i)), std::nullopt);

    const QString told =
        "mk64d watch: " + path + " was moved or deleted: writing a new " + path + "\n";
    QCOMPARE(said, told);
    QStringList now = how == "replace" ? QStringList{"earlier"} : QStringList{kHeader};
    now << record(3) << record(4) << record(5);
    QCOMPARE(linesOf(path), now);
    if (how != "delete")
        QCOMPARE(linesOf(rotated), (QStringList{kHeader, record(0), record(1), record(2)}));
}

// logrotate without copytruncate: rename, then SIGHUP from postrotate. The next record goes to
// the new file, and nothing is told: the reopening was asked for.
void tst_LogFile::hangupReopens() {
    QTemporaryDir dir;
    const QString path = dir.filePath("watch.csv");
    QString said;
    QTextStream err(&said);
    LogFile log(path, err, "mk64d watch");
    QCOMPARE(log.open(), std::nullopt);
    QCOMPARE(log.writeHeader(kHeader), std::nullopt);
    QCOMPARE(log.write(record(0)), std::nullopt);

    QVERIFY(QFile::rename(path, path + ".1"));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(::raise(SIGHUP), 0);
    QTRY_VERIFY(QFile::exists(path)); // reopened at once, before any record
    QCOMPARE(linesOf(path), QStringList{kHeader});
    QCOMPARE(log.write(record(1)), std::nullopt);
    QCOMPARE(linesOf(path), (QStringList{kHeader, record(1)}));
    QCOMPARE(linesOf(path + ".1"), (QStringList{kHeader, record(0)}));
    // The same file still under its name: SIGHUP appends to it.
    QCOMPARE(::raise(SIGHUP), 0);
    QTest::qWait(50);
    QCOMPARE(log.write(record(2)), std::nullopt);
    QCOMPARE(linesOf(path), (QStringList{kHeader, record(1), record(2)}));
    QVERIFY(said.isEmpty());
}

QTEST_GUILESS_MAIN(tst_LogFile)
#include "tst_logfile.moc"
