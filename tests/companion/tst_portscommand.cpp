/*
 * Checks two functions from portscommand.h: one joins an adapter's description and manufacturer
 * into a label, the other finds the link in a folder that leads to a given device. The label cases
 * are table rows, run one by one through the same comparison. The link cases build a throwaway
 * tree of plain files and symbolic links, so no adapter is needed, and pass the folder as an
 * argument.
 */
#include "companion/portscommand.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// What `mk64d ports` says of each adapter: its description with the manufacturer, and the
// stable link under /dev/serial/by-id (here a folder of links made for the test).
class tst_PortsCommand : public QObject {
    Q_OBJECT

private slots:
    void description_data();
    void description();
    void stableNameIsTheLinkToTheSameDevice();
    void noStableName();
};

void tst_PortsCommand::description_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("shown");
    QTest::newRow("both") << "FT232R USB UART"
                          << "FTDI"
                          << "FT232R USB UART (FTDI)";
    // The manufacturer is found whatever its case, "ftdi" within "FTDI FT232R", so no "(ftdi)" is
    // added.
    QTest::newRow("manufacturer within") << "FTDI FT232R"
                                         << "ftdi"
                                         << "FTDI FT232R";
    QTest::newRow("description only") << "USB2.0-Serial"
                                      << ""
                                      << "USB2.0-Serial";
    QTest::newRow("manufacturer only") << ""
                                       << "Prolific"
                                       << "Prolific";
    QTest::newRow("neither") << ""
                             << ""
                             << "";
}

void tst_PortsCommand::description() {
    QFETCH(QString, description);
    QFETCH(QString, manufacturer);
    QFETCH(QString, shown);
    QCOMPARE(portDescription(description, manufacturer), shown);
}

void tst_PortsCommand::stableNameIsTheLinkToTheSameDevice() {
    QTemporaryDir dir;
    // mkpath also makes dev, which the files below need. From by-id, ../../ttyUSB1 climbs two
    // levels and lands on dev/ttyUSB1.
    QVERIFY(QDir(dir.path()).mkpath("dev/serial/by-id"));
    const QString byId = dir.filePath("dev/serial/by-id");
    for (const char* device : {"ttyUSB0", "ttyUSB1"}) {
        QFile file(dir.filePath(QStringLiteral("dev/") + device));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // udev's links are relative: ../../ttyUSB1.
    QVERIFY(QFile::link("../../ttyUSB0", byId + "/usb-FTDI_FT232R_A10-if00-port0"));
    QVERIFY(QFile::link("../../ttyUSB1", byId + "/usb-Prolific_PL2303-if00-port0"));
    // Asks for the second adapter, so a lookup that took the first link by name would fail.
    QCOMPARE(stableDeviceName(dir.filePath("dev/ttyUSB1"), byId),
             byId + "/usb-Prolific_PL2303-if00-port0");
    // A device named through another link (as MK64D_SERIAL_PORTS may) finds the same name.
    QVERIFY(QFile::link(dir.filePath("dev/ttyUSB0"), dir.filePath("adapter")));
    QCOMPARE(stableDeviceName(dir.filePath("adapter"), byId),
             byId + "/usb-FTDI_FT232R_A10-if00-port0");
}

void tst_PortsCommand::noStableName() {
    QTemporaryDir dir;
    QFile device(dir.filePath("ttyS0"));
    QVERIFY(device.open(QIODevice::WriteOnly));
    QVERIFY(QDir(dir.path()).mkdir("by-id"));
    QVERIFY(QFile::link(dir.filePath("elsewhere"), dir.filePath("by-id/usb-dangling")));
    QCOMPARE(stableDeviceName(device.fileName(), dir.filePath("by-id")), QString());
    QCOMPARE(stableDeviceName(device.fileName(), dir.filePath("no-such-folder")), QString());
    // Neither this device nor the target of usb-dangling exists. QFileInfo::canonicalFilePath() is
    // empty for both, so comparing such paths without checking for empty would wrongly match them.
    QCOMPARE(stableDeviceName(dir.filePath("no-such-device"), dir.filePath("by-id")), QString());
}

QTEST_MAIN(tst_PortsCommand)
#include "tst_portscommand.moc"
