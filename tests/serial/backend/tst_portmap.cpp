/*
 * Checks how serial device paths are put in order and given port numbers that count from 1. Most
 * tests call static functions of PortMap with made-up lists, so the machine's real ports do not
 * matter; each _data slot fills rows that Qt Test hands one by one to the slot named without the
 * suffix. The last test goes through the process environment instead, and puts the variable back
 * before it compares anything.
 */
#include "serial/backend/portmap.h"

#include <QTest>

#include <optional>

class tst_PortMap : public QObject {
    Q_OBJECT
private slots:
    void systemOrder_data();
    void systemOrder();
    void devices_data();
    void devices();
    void environmentOverridesSystem();
};

void tst_PortMap::systemOrder_data() {
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("ordered");

    QTest::newRow("families: ttyS, ttyUSB, ttyACM, others")
        << QStringList{"/dev/ttyACM0", "/dev/rfcomm0", "/dev/ttyUSB0", "/dev/ttyS0"}
        << QStringList{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0", "/dev/rfcomm0"};
    // As text, ttyS10 would come before ttyS2. The number decides within a family, but the family
    // decides first, so ttyUSB9 still follows ttyS10.
    QTest::newRow("by number, not by text")
        << QStringList{"/dev/ttyS10", "/dev/ttyS2", "/dev/ttyS1", "/dev/ttyUSB11", "/dev/ttyUSB9"}
        << QStringList{"/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB9", "/dev/ttyUSB11"};
    // The stem is compared before the number, so rfcomm10 stays ahead of ttyAMA0.
    QTest::newRow("others by stem, then number")
        << QStringList{"/dev/ttyXRUSB1", "/dev/rfcomm10", "/dev/ttyAMA0", "/dev/rfcomm2"}
        << QStringList{"/dev/rfcomm2", "/dev/rfcomm10", "/dev/ttyAMA0", "/dev/ttyXRUSB1"};
    QTest::newRow("a stem without number before its numbered ones")
        << QStringList{"/dev/ttyGS1", "/dev/ttyGS"} << QStringList{"/dev/ttyGS", "/dev/ttyGS1"};
    QTest::newRow("duplicates listed once")
        << QStringList{"/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyUSB0"}
        << QStringList{"/dev/ttyS0", "/dev/ttyUSB0"};
    QTest::newRow("nothing found") << QStringList{} << QStringList{};
}

void tst_PortMap::systemOrder() {
    QFETCH(QStringList, found);
    QFETCH(QStringList, ordered);
    QCOMPARE(PortMap::orderedSystemPorts(found), ordered);
    // The order does not depend on the order of discovery.
    std::reverse(found.begin(), found.end());
    QCOMPARE(PortMap::orderedSystemPorts(found), ordered);
}

void tst_PortMap::devices_data() {
    // Tells an unset variable from one set to an empty string: the first two rows both carry
    // QString() and differ in this flag.
    QTest::addColumn<bool>("overridden");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QStringList>("devices");

    const QStringList system{"/dev/ttyUSB0", "/dev/ttyS0"};
    const QStringList systemOrdered{"/dev/ttyS0", "/dev/ttyUSB0"};
    QTest::newRow("unset: system ports") << false << QString() << system << systemOrdered;
    QTest::newRow("empty: system ports") << true << QString() << system << systemOrdered;
    QTest::newRow("one path replaces the system list")
        << true << "/dev/pts/3" << system << QStringList{"/dev/pts/3"};
    QTest::newRow("first is COM1, in the given order")
        << true << "/tmp/mk64d-b:/tmp/mk64d-a:/dev/ttyUSB0" << system
        << QStringList{"/tmp/mk64d-b", "/tmp/mk64d-a", "/dev/ttyUSB0"};
    // Cut at its three colons the text gives four items, so the path becomes port 3 while ports 1,
    // 2 and 4 have no device.
    QTest::newRow("empty items keep their position")
        << true << "::/dev/pts/4:" << QStringList{} << QStringList{"", "", "/dev/pts/4", ""};

    QStringList many;
    for (int i = 0; i < 101; ++i)
        many << QStringLiteral("/dev/pts/%1").arg(i);
    QTest::newRow("more than 100 entries") << true << many.join(':') << system << many;
}

void tst_PortMap::devices() {
    QFETCH(bool, overridden);
    QFETCH(QString, variable);
    QFETCH(QStringList, system);
    QFETCH(QStringList, devices);

    const PortMap map =
        PortMap::fromSources(overridden ? std::optional<QString>(variable) : std::nullopt, system);
    QCOMPARE(map.devices(), devices);
    for (int port = 1; port <= devices.size() && port <= PortMap::LastPort; ++port)
        QCOMPARE(map.devicePath(port), devices.at(port - 1));
    QVERIFY(map.devicePath(0).isEmpty());
    QVERIFY(map.devicePath(-1).isEmpty());
    QVERIFY(map.devicePath(devices.size() + 1).isEmpty());
    // A list longer than LastPort has an entry at this position, yet the number must give no path.
    QVERIFY(map.devicePath(PortMap::LastPort + 1).isEmpty());
}

void tst_PortMap::environmentOverridesSystem() {
    // qgetenv gives an empty array for an unset variable as well as for an empty one, hence the
    // separate flag.
    const QByteArray saved = qgetenv(PortMap::EnvironmentVariable);
    const bool wasSet = qEnvironmentVariableIsSet(PortMap::EnvironmentVariable);
    qputenv(PortMap::EnvironmentVariable, "/tmp/mk64d-com1:/dev/pts/7");
    const PortMap map = PortMap::fromSystem();
    // Restored before the checks: a failing QCOMPARE returns from the slot at once and would leave
    // the changed variable behind.
    if (wasSet)
        qputenv(PortMap::EnvironmentVariable, saved);
    else
        qunsetenv(PortMap::EnvironmentVariable);
    QCOMPARE(map.devicePath(1), QStringLiteral("/tmp/mk64d-com1"));
    QCOMPARE(map.devicePath(2), QStringLiteral("/dev/pts/7"));
    QVERIFY(map.devicePath(3).isEmpty());
}

QTEST_GUILESS_MAIN(tst_PortMap)
#include "tst_portmap.moc"
