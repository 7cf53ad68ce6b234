/*
 * Drives SearchProgress with a VirtualClock and a QTextStream that writes into a string, so each
 * test compares the exact text that would reach standard error. The flag after the stream selects
 * between timed lines and a line rewritten in place, and finish() ends both. A table then checks
 * nothingFoundLines(), which words the result of a search without a hit from the ports, their
 * devices, those that did not open, and two flags telling how the search was narrowed.
 */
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
    void nothingFound_data();
    void nothingFound();
};

void tst_SearchProgress::aLineEverySecondOffTerminal() {
    VirtualClock clock;
    QString text;
    QTextStream err(&text);
    SearchProgress progress(err, false, 8, clock);
    // One millisecond short of the second: nothing may be printed yet.
    clock.advance(999);
    QCOMPARE(text, QString());
    clock.advance(1);
    // No probe has begun, so the line ends without the ", now ..." part.
    QCOMPARE(text, QStringLiteral("mk64d search: 0 % of 8 probes\n"));
    text.clear();
    progress.probing("COM1", 9600, 1);
    progress.probing("COM2", 9600, 1);
    progress.probing("COM1", 19200, 1);
    QCOMPARE(text, QString()); // nothing between the seconds
    clock.advance(1000);
    // The third probe has begun: 3 of 8 is 37.5 %, shown cut to 37. Only the latest probe is
    // named, though three began since the last line.
    QCOMPARE(text, QStringLiteral("mk64d search: 37 % of 8 probes, now COM1 at 19200 bit/s, "
                                  "address 1\n"));
    // A probe that hangs still gives a line a second.
    text.clear();
    // One advance across two seconds must give both lines, not a single late one.
    clock.advance(2000);
    QCOMPARE(text.count('\n'), 2);
    text.clear();
    progress.finish();
    // After finish() the clock may run on, but no further line may appear.
    clock.advance(5000);
    QCOMPARE(text, QString());
}

void tst_SearchProgress::rewrittenInPlaceOnTerminal() {
    VirtualClock clock;
    QString text;
    QTextStream err(&text);
    SearchProgress progress(err, true, 4, clock);
    progress.probing("/dev/ttyUSB0", 115200, 17);
    // Carriage return and the erase-to-end-of-line sequence come first, so a shorter text leaves
    // no rest of a longer one behind.
    QCOMPARE(text, QStringLiteral("\r\x1b[Ksearching /dev/ttyUSB0 at 115200 bit/s, address 17"));
    text.clear();
    clock.advance(3000);
    QCOMPARE(text, QString());
    progress.finish();
    QCOMPARE(text, QStringLiteral("\r\x1b[K"));
}

void tst_SearchProgress::nothingFound_data() {
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("unopened");
    QTest::addColumn<bool>("portsGiven");
    QTest::addColumn<bool>("broadcastOnly");
    QTest::addColumn<QStringList>("lines"); // their beginnings
    const QString others = "COM1, COM2, ... are the system's serial ports, or the devices "
                           "MK64D_SERIAL_PORTS names; give others with --ports LIST";
    const QString addresses = "a module that does not answer broadcasts is found with "
                              "--addresses 1-247";
    QTest::newRow("the system's one port: others, not more addresses")
        << QStringList{"COM1"} << QStringList{"/dev/ttyS0"} << QStringList{} << false << true
        << QStringList{"no module found on COM1 (/dev/ttyS0)", others};
    QTest::newRow("the system's ports, addresses given")
        << QStringList{"COM1", "COM2"} << QStringList{"/dev/ttyS0", "/dev/ttyUSB0"} << QStringList{}
        << false << false
        << QStringList{"no module found on COM1 (/dev/ttyS0), COM2 (/dev/ttyUSB0)", others};
    // The port names equal their devices here, so no device follows in brackets.
    QTest::newRow("ports given, broadcast only: more addresses")
        << QStringList{"/dev/ttyUSB0", "tcp://10.0.0.5:4001"}
        << QStringList{"/dev/ttyUSB0", "tcp://10.0.0.5:4001"} << QStringList{} << true << true
        << QStringList{"no module found on /dev/ttyUSB0, tcp://10.0.0.5:4001", addresses};
    QTest::newRow("ports and addresses given")
        << QStringList{"COM3"} << QStringList{"/dev/ttyS2"} << QStringList{} << true << false
        << QStringList{"no module found on COM3 (/dev/ttyS2)"};
    // ports and devices run in parallel: leaving out COM1 must still pair COM2 with /dev/ttyS1.
    // unopened holds port names, not devices.
    QTest::newRow("a port not opened was not probed")
        << QStringList{"COM1", "COM2"} << QStringList{"/dev/ttyS0", "/dev/ttyS1"}
        << QStringList{"COM1"} << false << true
        << QStringList{"no module found on COM2 (/dev/ttyS1)", others};
    // Both flags are set as in the row that suggests more addresses, yet a single line is
    // expected.
    QTest::newRow("none opened: nothing to ask at more addresses")
        << QStringList{"/dev/ttyUSB0"} << QStringList{"/dev/ttyUSB0"} << QStringList{"/dev/ttyUSB0"}
        << true << true << QStringList{"no module found: no port could be opened"};
}

void tst_SearchProgress::nothingFound() {
    QFETCH(QStringList, ports);
    QFETCH(QStringList, devices);
    QFETCH(QStringList, unopened);
    QFETCH(bool, portsGiven);
    QFETCH(bool, broadcastOnly);
    QFETCH(QStringList, lines);
    const QStringList got = nothingFoundLines(ports, devices, unopened, portsGiven, broadcastOnly);
    // Compared first, because the loop indexes got by the size of lines.
    QCOMPARE(got.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(got[i].startsWith(lines[i]), qPrintable(got[i]));
    // How to name other ports as the program takes them.
    if (!portsGiven)
        QVERIFY(got.last().contains("--ports /dev/ttyUSB0,") &&
                got.last().contains("MK64D_SERIAL_PORTS=/dev/ttyUSB0:"));
}

QTEST_MAIN(tst_SearchProgress)
#include "tst_searchprogress.moc"
