// The main window with the Qt services and the real serial backend on a line that misbehaves:
// mk64d-sim's flood and vanish faults over a pseudo-terminal, and a peer of the test's own that
// floods faster than the channel takes bytes in. Real event loop; message boxes recorded.
#include "platform/qtplatform.h"
#include "serial/backend/portmap.h"
#include "serial/backend/qtseriallibrary.h"
#include "serial/ccomm.h"
#include "support/pseudoterminal.h"
#include "support/testplatform.h"
#include "support/widgets.h"
#include "ui/frmmain.h"
#include "ui/monitorview.h"
#include "ui/startup.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

constexpr int WaitMs = 15000;

// A running mk64d-sim on a link, ended with the test.
class Simulator {
public:
    bool start(const QString& link, const QStringList& options) {
        m_process.start(MK64D_SIM_PATH, QStringList{"--link", link} + options);
        if (!m_process.waitForStarted(WaitMs))
            return false;
        QDeadlineTimer bound(WaitMs);
        while (!QFileInfo(link).isSymLink() && !bound.hasExpired())
            QTest::qWait(10);
        return QFileInfo(link).isSymLink();
    }
    ~Simulator() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(WaitMs)) {
            m_process.kill();
            m_process.waitForFinished(WaitMs);
        }
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
};

} // namespace

class tst_frmmain_pty_faults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void simulatorFloodIsShownAndTheConsoleHearsAgain();
    void peerFloodFasterThanTheIntake();
    void vanishedPortIsReportedAndReopens();

private:
    void openWindow(const QStringList& devices);
    void openPort(int speedIndex);

    QTemporaryDir m_dir;
    std::unique_ptr<QtPlatform> m_qt;
    MessageBoxRecorder m_messages;
    ShellRecorder m_shell;
    std::unique_ptr<Platform> m_platform;
    std::unique_ptr<QtSerialLibrary> m_serial;
    std::unique_ptr<frmMain> m_window;
};

void tst_frmmain_pty_faults::initTestCase() {
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/config"));
}

void tst_frmmain_pty_faults::init() {
    m_qt = std::make_unique<QtPlatform>(ConsoleTitle());
    m_platform = std::make_unique<Platform>(m_qt->with(m_messages, m_shell));
    m_messages.shown.clear();
}

void tst_frmmain_pty_faults::cleanup() {
    if (m_window)
        m_window->close();
    m_window.reset();
    m_serial.reset();
    m_platform.reset();
    m_qt.reset();
}

void tst_frmmain_pty_faults::openWindow(const QStringList& devices) {
    m_serial = std::make_unique<QtSerialLibrary>(PortMap(devices));
    m_window = makeMainWindow(*m_platform, *m_serial);
    m_window->showWindow();
    QCOMPARE(control<QComboBox>(m_window.get(), "ComboPort")->count(), devices.size());
}

void tst_frmmain_pty_faults::openPort(int speedIndex) {
    control<QComboBox>(m_window.get(), "ComboPort")->setCurrentIndex(0);
    control<QComboBox>(m_window.get(), "Combt")->setCurrentIndex(speedIndex);
    click(m_window.get(), "cmdOpenPort");
    QVERIFY(m_window->oComm()->PortOpen());
}

void tst_frmmain_pty_faults::simulatorFloodIsShownAndTheConsoleHearsAgain() {
    // Every request is answered by 4000 noise bytes at 115200 bit/s (about 0.35 s).
    const QString link = m_dir.path() + "/flood";
    Simulator sim;
    QVERIFY(sim.start(link, {"--baud", "115200", "--fault", "flood:4000"}));
    openWindow({link});
    openPort(11); // 115200
    control<QLineEdit>(m_window.get(), "Slaveaddr")->setText("1");
    for (int round = 1; round <= 2; ++round) {
        const int before = monitorText(m_window.get()).count("接收(校验错误): ");
        click(m_window.get(), "Command8");
        // The noise is shown, marked, and nothing is decoded.
        QTRY_VERIFY_WITH_TIMEOUT(monitorText(m_window.get()).count("接收(校验错误): ") > before,
                                 WaitMs);
        QVERIFY(m_window->ReplyBytes().size() > 255);
        QCOMPARE(m_window->ReplyBytes()[255], std::uint8_t(255));
        QTest::qWait(600); // the rest of a flood the simulator paused in, if any
        QCOMPARE(control<QLineEdit>(m_window.get(), "CH1")->text(), QString(" "));
        QVERIFY(!monitorText(m_window.get()).contains("接收: "));
    }
    QVERIFY(m_messages.shown.isEmpty());
}

void tst_frmmain_pty_faults::peerFloodFasterThanTheIntake() {
    PseudoTerminal peer;
    QVERIFY(peer.isValid());
    openWindow({peer.devicePath()});
    openPort(5); // 9600
    control<QLineEdit>(m_window.get(), "Slaveaddr")->setText("1");
    // The peer writes as fast as it can: megabytes against 20 kB/s of intake.
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>(i * 31);
    qint64 written = 0;
    QDeadlineTimer flood(WaitMs); // only against a hang: the flood is bounded by its bytes
    while (written <= 1000000 && !flood.hasExpired()) {
        const ssize_t n = ::write(peer.masterFd(), noise.constData(), std::size_t(noise.size()));
        if (n > 0)
            written += n;
        QCoreApplication::processEvents();
        QVERIFY(m_serial->queuedBytes(1) <= SerialLibrary::InputQueueBytes);
        QVERIFY(m_window->oComm()->DataLen() <= cComm::ReceiveBufferSize);
    }
    QVERIFY2(written > 1000000, qPrintable(QString::number(written)));
    QElapsedTimer sinceFlood;
    sinceFlood.start();
    QTRY_VERIFY_WITH_TIMEOUT(m_serial->droppedBytes(1) > 0, WaitMs);
    // The operator asks until the console answers: it hears again after the flood (how soon is
    // bench_delivery --flood-seconds's figure).
    const QByteArray request = QByteArray::fromHex("0103002800010402");
    QByteArray heard;
    qint64 decodedAfter = -1;
    QDeadlineTimer bound(WaitMs);
    while (!bound.hasExpired() && decodedAfter < 0) {
        if (!monitorText(m_window.get()).endsWith("01 03 00 28 00 01 04 02\n"))
            click(m_window.get(), "Command8");
        QTest::qWait(20);
        heard += peer.readAvailable();
        if (heard.contains(request)) {
            heard.clear();
            QVERIFY(peer.write(QByteArray::fromHex("01030200FD79C5")));
        }
        if (control<QLineEdit>(m_window.get(), "CH1")->text() == "25.3")
            decodedAfter = sinceFlood.elapsed();
    }
    QVERIFY(decodedAfter >= 0);
    qInfo("decoded %lld ms after the flood", decodedAfter);
    QVERIFY(monitorText(m_window.get()).contains("接收(校验错误): "));
    QVERIFY(monitorText(m_window.get()).endsWith("接收: \n01 03 02 00 FD 79 C5\n"));
    QVERIFY(m_serial->queuedBytes(1) <= SerialLibrary::InputQueueBytes);
}

void tst_frmmain_pty_faults::vanishedPortIsReportedAndReopens() {
    // The adapter goes away once it has answered one request.
    const QString link = m_dir.path() + "/vanish";
    auto sim = std::make_unique<Simulator>();
    QVERIFY(sim->start(link, {"--fault", "vanish:1"}));
    openWindow({link});
    openPort(5); // 9600
    control<QLineEdit>(m_window.get(), "Slaveaddr")->setText("1");
    click(m_window.get(), "Command8");
    QTRY_COMPARE_WITH_TIMEOUT(control<QLineEdit>(m_window.get(), "CH1")->text(), QString("25.3"),
                              WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitorText(m_window.get()).contains("串口已断开: COM1"), WaitMs);
    QVERIFY(!m_window->oComm()->PortOpen());
    QVERIFY(control<QPushButton>(m_window.get(), "cmdOpenPort")->isEnabled());
    QVERIFY(control<QComboBox>(m_window.get(), "ComboPort")->isEnabled());
    QVERIFY(!control<QPushButton>(m_window.get(), "cmdClosePort")->isEnabled());
    QVERIFY(m_messages.shown.isEmpty());

    const int sent = monitorText(m_window.get()).count("发送: ");
    click(m_window.get(), "Command9");
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown[0].text, QString("串口未打开!"));
    QCOMPARE(monitorText(m_window.get()).count("发送: "), sent);
    QCOMPARE(monitorText(m_window.get()).count("串口已断开"), 1);

    // The adapter is back (a new simulator on the same link): open again and work on.
    sim.reset();
    Simulator back;
    QVERIFY(back.start(link, {}));
    openPort(5);
    click(m_window.get(), "Command9");
    QTRY_COMPARE_WITH_TIMEOUT(control<QLineEdit>(m_window.get(), "CH2")->text(), QString("24.8"),
                              WaitMs);
    QCOMPARE(monitorText(m_window.get()).count("串口已断开"), 1);
}

QTEST_MAIN(tst_frmmain_pty_faults)
#include "tst_frmmain_pty_faults.moc"
