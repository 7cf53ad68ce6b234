// runCompanion on a table of commands: a command run here gets its own options parsed beside
// the common ones; a command another program runs is handed over before any parsing, so that
// its options (unknown here) reach that program.
#include "client/exitcode.h"
#include "client/runcompanion.h"
#include "support/virtualclock.h"

#include <QTest>

// Each row of dispatch_data() is one command line. dispatch() builds the same two-command table
// for it and checks the exit code, which callback ran and a part of standard error.
class TstRunCompanion : public QObject {
    Q_OBJECT
private slots:
    void dispatch_data();
    void dispatch();
};

void TstRunCompanion::dispatch_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("ran"); // "here ARGS", "handed", or "" for neither
    QTest::addColumn<QString>("err"); // part of standard error

    // The parser takes --level with its 3; a and b are left as arguments and joined with a comma,
    // which gives "here 3 a,b".
    QTest::newRow("own option and arguments")
        << QStringList{"mk64d", "here", "--level", "3", "a", "b"} << 0 << "here 3 a,b"
        << "";
    // Without --level the default 1 given to addOption shows in the result, hence "here 1 x".
    QTest::newRow("common option before the name")
        << QStringList{"mk64d", "--port", "/dev/null", "here", "x"} << 0 << "here 1 x"
        << "";
    // The callback must not have run: the usage error comes first.
    QTest::newRow("unknown option of a command run here")
        << QStringList{"mk64d", "here", "--interval", "5"} << int(ExitUsage) << ""
        << "Unknown option 'interval'";
    // The 7 is what the hand-over callback returns, so seeing it here shows that its code is
    // passed on unchanged.
    QTest::newRow("hand-over takes options unknown here")
        << QStringList{"mk64d", "away", "--interval", "5", "--bogus"} << 7 << "handed"
        << "";
    QTest::newRow("hand-over after common options")
        << QStringList{"mk64d", "--port", "tcp://127.0.0.1:1", "away"} << 7 << "handed"
        << "";
    QTest::newRow("help of a handed command is the other program's")
        << QStringList{"mk64d", "away", "--help"} << 7 << "handed"
        << "";
    QTest::newRow("unknown command") << QStringList{"mk64d", "nothing"} << int(ExitUsage) << ""
                                     << "unknown command 'nothing'";
    QTest::newRow("no command lists the table") << QStringList{"mk64d"} << int(ExitUsage) << ""
                                                << "  away NAME...\n      elsewhere";
}

void TstRunCompanion::dispatch() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, ran);
    QFETCH(QString, err);

    // Both callbacks write to this string by reference, so it must outlive the table.
    QString didRun;
    const std::vector<CompanionCommand> commands{
        {"here",
         "[--level N] ARG...",
         "runs here",
         [](QCommandLineParser& parser) {
             parser.addOption({"level", "A level.", "N", "1"});
         },
         [&didRun](const CommandContext& c) {
             didRun = "here " + c.parser.value("level") + ' ' + c.arguments.join(',');
             return 0;
         },
         {}},
        {"away",
         "NAME...",
         "elsewhere",
         {},
         {},
         [&didRun](QTextStream&) {
             didRun = "handed";
             return 7;
         }},
    };
    QString outText, errText;
    QTextStream out(&outText), errStream(&errText);
    VirtualClock clock;
    // The one virtual clock serves for all three clock parameters.
    QCOMPARE(runCompanion(commands, arguments, out, errStream, clock, clock, clock), code);
    // The stream buffers its text, so errText is complete only after the flush.
    errStream.flush();
    QCOMPARE(didRun, ran);
    QVERIFY2(errText.contains(err), qPrintable(errText));
}

QTEST_GUILESS_MAIN(TstRunCompanion)
#include "tst_runcompanion.moc"
