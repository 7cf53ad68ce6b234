// End to end: the main window with the Qt services and the real serial backend, talking to a
// running mk64d-sim over a pseudo-terminal (COM1 is the simulator's link). Real event loop;
// message boxes go to the recorder.
#include "platform/qtplatform.h"
#include "serial/backend/portmap.h"
#include "serial/backend/qtseriallibrary.h"
#include "serial/ccomm.h"
#include "support/testplatform.h"
#include "support/widgets.h"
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
// This is only an upper limit: the waits end as soon as their condition holds.
constexpr int WaitMs = 10000;
}

// The simulator is started once for the whole class. m_dir is declared before m_sim and so
// outlives it, keeping the folder of the link until the process object is gone.
class tst_frmmain_pty : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void readTemperaturesWriteAndReadOffsets();

private:
    QTemporaryDir m_dir;
    QProcess m_sim;
    QString m_link;
    // Borrowed from the unique_ptr inside the test, so it is valid only while that test runs.
    frmMain* m_window = nullptr;
};

void tst_frmmain_pty::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Settings of this run stay in the temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/config"));
    m_link = m_dir.path() + "/mk64d";
    m_sim.start(MK64D_SIM_PATH, {"--link", m_link});
    QVERIFY(m_sim.waitForStarted(WaitMs));
    // A started process need not have made its link yet, so the link itself is waited for before
    // its path is handed on as a port.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_link).isSymLink(), WaitMs);
    qputenv(PortMap::EnvironmentVariable, QFile::encodeName(m_link));
}

void tst_frmmain_pty::cleanupTestCase() {
    // If the simulator doesn't end within the limit after the polite request, it is killed, so
    // that it doesn't outlive the run.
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
    // If the clock stood still, the end of a reply could not be timed; failing here names the
    // cause.
    QTRY_VERIFY2_WITH_TIMEOUT(qt.clock.tickCount() != startTick, "the tick count does not advance",
                              WaitMs);
    QtSerialLibrary serial(PortMap::fromSystem());

    const std::unique_ptr<frmMain> window = makeMainWindow(platform, serial);
    m_window = window.get();
    m_window->showWindow();
    auto* ports = control<QComboBox>(m_window, "ComboPort");
    QCOMPARE(ports->count(), 1);
    QCOMPARE(ports->itemText(0), QString("COM1"));
    QCOMPARE(ports->itemData(0, Qt::ToolTipRole).toString(), m_link);

    ports->setCurrentIndex(0);
    control<QComboBox>(m_window, "Combt")->setCurrentIndex(5); // 9600
    click(m_window, "cmdOpenPort");
    QVERIFY(m_window->oComm()->PortOpen());
    QVERIFY(control<QPushButton>(m_window, "cmdClosePort")->isEnabled());

    control<QLineEdit>(m_window, "Slaveaddr")->setText("1");
    click(m_window, "Command12");
    // The reply's 00 FD is 253, shown as 25.3, and 00 F8 is 248, shown as 24.8. Both come in one
    // reply, so CH2 needs no wait of its own.
    QTRY_COMPARE_WITH_TIMEOUT(control<QLineEdit>(m_window, "CH1")->text(), QString("25.3"), WaitMs);
    QCOMPARE(control<QLineEdit>(m_window, "CH2")->text(), QString("24.8"));
    QVERIFY(monitorText(m_window).contains(
        "发送: \n01 03 00 28 00 02 44 03\n接收: \n01 03 04 00 FD 00 F8 "));

    control<QLineEdit>(m_window, "just1")->setText("1.5");
    control<QLineEdit>(m_window, "just2")->setText("-0.5");
    click(m_window, "Command19");
    // Offsets travel as tenths in 16-bit two's complement: 1.5 becomes 15, 00 0F, and -0.5 becomes
    // -5, FF FB.
    QVERIFY(monitorText(m_window).contains("发送: \n01 10 01 F4 00 02 04 00 0F FF FB C0 F8\n"));
    QTRY_VERIFY_WITH_TIMEOUT(monitorText(m_window).contains("接收: \n01 10 01 F4 00 02 "), WaitMs);

    click(m_window, "Command22");
    // The click blanks the box to a single space. The 1.5 awaited next must therefore come from
    // the device and can't be the text typed earlier.
    QCOMPARE(control<QLineEdit>(m_window, "just1")->text(), QString(" "));
    QTRY_COMPARE_WITH_TIMEOUT(control<QLineEdit>(m_window, "just1")->text(), QString("1.5"),
                              WaitMs);
    QCOMPARE(control<QLineEdit>(m_window, "just2")->text(), QString("-0.5"));
    QVERIFY(monitorText(m_window).contains("接收: \n01 03 04 00 0F FF FB "));
    QVERIFY(messages.shown.isEmpty());

    window->close();
    // Closing the window also gives up its port object, while the window itself still exists.
    QVERIFY(!window->oComm());
}

QTEST_MAIN(tst_frmmain_pty)
#include "tst_frmmain_pty.moc"
