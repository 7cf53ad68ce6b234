// End to end: the main window with the Qt services and the real serial backend, talking to a
// running mk64d-sim over a pseudo-terminal (COM1 is the simulator's link). Real event loop;
// message boxes go to the recorder.
#include "platform/qtplatform.h"
#include "serial/backend/portmap.h"
#include "serial/backend/qtseriallibrary.h"
#include "serial/ccomm.h"
#include "support/testplatform.h"
#include "ui/frmmain.h"
#include "ui/monitorview.h"
#include "ui/startup.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
constexpr int WaitMs = 10000;
}

class tst_frmmain_pty : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void readTemperaturesWriteAndReadOffsets();

private:
    template <typename T> T* c(const QString& name) const {
        T* w = m_window->findChild<T*>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    void click(const QString& button) { QTest::mouseClick(c<QPushButton>(button), Qt::LeftButton); }
    QString monitor() const { return c<MonitorView>("txtMonitor")->toPlainText(); }

    QTemporaryDir m_dir;
    QProcess m_sim;
    QString m_link;
    frmMain* m_window = nullptr;
};

void tst_frmmain_pty::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Settings of this run stay in the temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/config"));
    m_link = m_dir.path() + "/mk64d";
    m_sim.start(MK64D_SIM_PATH, {"--link", m_link});
    QVERIFY(m_sim.waitForStarted(WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_link).isSymLink(), WaitMs);
    qputenv(PortMap::EnvironmentVariable, QFile::encodeName(m_link));
}

void tst_frmmain_pty::cleanupTestCase() {
    if (m_sim.state() != QProcess::NotRunning) {
        m_sim.terminate();
        if (!m_sim.waitForFinished(WaitMs)) {
            m_sim.kill();
            m_sim.waitForFinished(WaitMs);
        }
    }
}

void tst_frmmain_pty::readTemperaturesWriteAndReadOffsets() {
    // The program's services, its message boxes and shell call recorded.
    QtPlatform qt(ConsoleTitle());
    MessageBoxRecorder messages;
    ShellRecorder shell;
    const Platform platform = qt.with(messages, shell);
    // The channel times the silence after a reply on this clock.
    const std::uint32_t startTick = qt.clock.tickCount();
    QTRY_VERIFY2_WITH_TIMEOUT(qt.clock.tickCount() != startTick, "the tick count does not advance",
                              WaitMs);
    QtSerialLibrary serial(PortMap::fromSystem());

    const std::unique_ptr<frmMain> window = makeMainWindow(platform, serial);
    m_window = window.get();
    m_window->showWindow();
    auto* ports = c<QComboBox>("ComboPort");
    QCOMPARE(ports->count(), 1);
    QCOMPARE(ports->itemText(0), QString("COM1"));
    QCOMPARE(ports->itemData(0, Qt::ToolTipRole).toString(), m_link);

    ports->setCurrentIndex(0);
    c<QComboBox>("Combt")->setCurrentIndex(5); // 9600
    click("cmdOpenPort");
    QVERIFY(m_window->oComm()->PortOpen());
    QVERIFY(c<QPushButton>("cmdClosePort")->isEnabled());

    c<QLineEdit>("Slaveaddr")->setText("1");
    click("Command12");
    QTRY_COMPARE_WITH_TIMEOUT(c<QLineEdit>("CH1")->text(), QString("25.3"), WaitMs);
    QCOMPARE(c<QLineEdit>("CH2")->text(), QString("24.8"));
    QVERIFY(monitor().contains("发送: \n01 03 00 28 00 02 44 03\n接收: \n01 03 04 00 FD 00 F8 "));

    c<QLineEdit>("just1")->setText("1.5");
    c<QLineEdit>("just2")->setText("-0.5");
    click("Command19");
    QVERIFY(monitor().contains("发送: \n01 10 01 F4 00 02 04 00 0F FF FB C0 F8\n"));
    QTRY_VERIFY_WITH_TIMEOUT(monitor().contains("接收: \n01 10 01 F4 00 02 "), WaitMs);

    click("Command22");
    QCOMPARE(c<QLineEdit>("just1")->text(), QString(" "));
    QTRY_COMPARE_WITH_TIMEOUT(c<QLineEdit>("just1")->text(), QString("1.5"), WaitMs);
    QCOMPARE(c<QLineEdit>("just2")->text(), QString("-0.5"));
    QVERIFY(monitor().contains("接收: \n01 03 04 00 0F FF FB "));
    QVERIFY(messages.shown.isEmpty());

    window->close();
    QVERIFY(!window->oComm());
}

QTEST_MAIN(tst_frmmain_pty)
#include "tst_frmmain_pty.moc"
