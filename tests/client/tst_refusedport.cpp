// What a refused port's message adds: the group to join when the user may not open the device,
// that another program holds it when the user may, and nothing for other reasons.
#include "client/refusedport.h"

#include <QTemporaryFile>
#include <QTest>

class TstRefusedPort : public QObject {
    Q_OBJECT
private slots:
    void hint_data();
    void hint();
};

void TstRefusedPort::hint_data() {
    QTest::addColumn<QString>("reason"); // FILE: a file this test may read and write
    QTest::addColumn<QString>("hint");   // USER: the user's name
    const QString join = "the port is for the group dialout: join it with \"adduser USER "
                         "dialout\" (as root, or with sudo) and log in again";
    QTest::newRow("refused") << "/nonexistent/ttyS0: Permission denied" << join;
    QTest::newRow("refused, as a session says it")
        << "cannot open /nonexistent/ttyUSB0: Permission denied" << join;
    QTest::newRow("one this user may open is held")
        << "FILE: Permission denied"
        << "another program has the port open: end it and try again";
    QTest::newRow("held, as the lock file says it")
        << "/dev/ttyS0: Permission error while locking the device"
        << "";
    QTest::newRow("missing") << "/dev/ttyUSB7: No such file or directory"
                             << "";
    QTest::newRow("not a terminal") << "/dev/null: Inappropriate ioctl for device"
                                    << "";
}

void TstRefusedPort::hint() {
    QFETCH(QString, reason);
    QFETCH(QString, hint);
    QTemporaryFile file;
    QVERIFY(file.open());
    qputenv("USER", "operator");
    reason.replace("FILE", file.fileName());
    hint.replace("USER", "operator");
    QCOMPARE(refusedPortHint(reason), hint);
}

QTEST_GUILESS_MAIN(TstRefusedPort)
#include "tst_refusedport.moc"
