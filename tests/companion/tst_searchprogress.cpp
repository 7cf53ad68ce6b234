#include "companion/searchprogress.h"

#include "support/virtualclock.h"

#include <QTest>

// The search's progress: a line a second in virtual time where standard error is no terminal,
// one line rewritten per probe on a terminal.
class tst_SearchProgress : public QObject {
    Q_OBJECT

private slots:
    void aLineEverySecondOffTerminal();
    void rewrittenInPlaceOnTerminal();
};

void tst_SearchProgress::aLineEverySecondOffTerminal() {
    VirtualClock clock;
    QString text;
    QTextStream err(&text);
    SearchProgress progress(err, false, 8, clock);
    clock.advance(999);
    QCOMPARE(text, QString());
    clock.advance(1);
    QCOMPARE(text, QStringLiteral("mk64d search: 0 % of 8 probes\n"));
    text.clear();
    progress.probing("COM1", 9600, 1);
    progress.probing("COM2", 9600, 1);
    progress.probing("COM1", 19200, 1);
    QCOMPARE(text, QString()); // nothing between the seconds
    clock.advance(1000);
    QCOMPARE(text, QStringLiteral("mk64d search: 37 % of 8 probes, now COM1 at 19200 bit/s, "
                                  "address 1\n"));
    // A probe that hangs still gives a line a second.
    text.clear();
    clock.advance(2000);
    QCOMPARE(text.count('\n'), 2);
    text.clear();
    progress.finish();
    clock.advance(5000);
    QCOMPARE(text, QString());
}

void tst_SearchProgress::rewrittenInPlaceOnTerminal() {
    VirtualClock clock;
    QString text;
    QTextStream err(&text);
    SearchProgress progress(err, true, 4, clock);
    progress.probing("/dev/ttyUSB0", 115200, 17);
    QCOMPARE(text, QStringLiteral("\r\x1b[Ksearching /dev/ttyUSB0 at 115200 bit/s, address 17"));
    text.clear();
    clock.advance(3000);
    QCOMPARE(text, QString());
    progress.finish();
    QCOMPARE(text, QStringLiteral("\r\x1b[K"));
}

QTEST_MAIN(tst_SearchProgress)
#include "tst_searchprogress.moc"
