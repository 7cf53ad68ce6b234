// The fault table against the real program: the main window with the Qt services and the real
// serial backend on the real event loop, and mk64d-sim on a pseudo-terminal showing one fault.
// For each fault the window must stay responsive, show no wrong value, log what came, and,
// once the module is sound again, answer the next request correctly.
#include "modbus/framecodec.h"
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
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

constexpr int WaitMs = 10000;
// Longest the event loop may stand still while a fault plays out.
constexpr qint64 StallBoundMs = 1000;

// The reply of the module with its default values to "01 03 00 28 00 02" (CH1 and CH2).
ByteFrame goodReply() {
    return *completeRequest("01 03 04 00 FD 00 F8");
}
QString hex(const ByteFrame& bytes) {
    return QString::fromStdString(GetHEXString(bytes));
}
ByteFrame part(const ByteFrame& bytes, std::size_t from, std::size_t to) {
    return ByteFrame(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to));
}

// The simulated module on its own pseudo-terminal, behind a symbolic link that stays the same
// when the module is started again.
class Sim {
public:
    explicit Sim(QString link) : m_link(std::move(link)) {}
    ~Sim() { stop(); }
    bool start(const QStringList& faults) {
        stop();
        QStringList args{"--link", m_link};
        for (const QString& fault : faults)
            args << "--fault" << fault;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(MK64D_SIM_PATH, args);
        // It prints the path once the terminal and the link are made.
        return m_process->waitForStarted(WaitMs) && m_process->waitForReadyRead(WaitMs) &&
               QFileInfo(m_link).isSymLink();
    }
    void stop() {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(WaitMs)) {
            m_process->kill();
            m_process->waitForFinished(WaitMs);
        }
    }

private:
    QString m_link;
    std::unique_ptr<QProcess> m_process;
};

// Counts how long the event loop stood still at most, from a 10 ms heartbeat.
class Heartbeat {
public:
    Heartbeat() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longestMs = std::max(m_longestMs, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    qint64 longestStallMs() const { return m_longestMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longestMs = 0;
};

} // namespace

class tst_faults_pty : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fault_data();
    void fault();

private:
    QString text(const QString& box) const { return control<QLineEdit>(m_window, box)->text(); }

    QTemporaryDir m_dir;
    frmMain* m_window = nullptr;
};

void tst_faults_pty::initTestCase() {
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/config"));
}

// Each row: the fault, how long to watch after the request, whether the values are read
// anyway (a fault the line rules absorb), the log entries that must come (in order), and
// whether the port vanishes.
void tst_faults_pty::fault_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("watchMs");
    QTest::addColumn<bool>("valuesShown");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<bool>("vanishes");

    const ByteFrame reply = goodReply();
    ByteFrame badCrc = reply;
    badCrc[badCrc.size() - 2] ^= 0xFF;
    const QString good = "接收: \n" + hex(reply);
    const QString bad = "接收(校验错误): \n";

    QTest::newRow("no answer") << QStringList{"silent"} << 1500 << false << QStringList{} << false;
    QTest::newRow("wrong CRC") << QStringList{"bad-crc"} << 1500 << false
                               << QStringList{bad + hex(badCrc)} << false;
    QTest::newRow("exception") << QStringList{"exception:4"} << 1500 << false
                               << QStringList{"接收: \n" + hex(*completeRequest("01 83 04"))}
                               << false;
    QTest::newRow("split by 60 ms")
        << QStringList{"split:60"} << 1500 << true << QStringList{good} << false;
    QTest::newRow("split by 700 ms")
        << QStringList{"split:700"} << 2500 << false
        << QStringList{bad + hex(part(reply, 0, 4)), bad + hex(part(reply, 4, reply.size()))}
        << false;
    QTest::newRow("trailing garbage") << QStringList{"garbage:3"} << 1500 << false
                                      << QStringList{bad + hex(reply) + " A5 A5 A5"} << false;
    // 2,000 noise bytes at 9600 bit/s: two seconds of bytes without a pause.
    QTest::newRow("flood") << QStringList{"flood:2000"} << 3500 << false
                           << QStringList{bad + "00 01 02 03 04 05 06 07 08 09 0A 0B 0C"} << false;
    QTest::newRow("stray byte") << QStringList{"stray"} << 1500 << false << QStringList{bad + "FF"}
                                << false;
    // No time-out in the console: a late answer is still the answer.
    QTest::newRow("slow answer") << QStringList{"slow:1200"} << 2500 << true << QStringList{good}
                                 << false;
    // The port goes once the reply has been read: the loss shows before the reply wait ends,
    // and the reply that came is still shown and decoded.
    QTest::newRow("vanish and come back")
        << QStringList{"vanish:1"} << 2000 << true << QStringList{"串口已断开: COM1", good} << true;
}

void tst_faults_pty::fault() {
    QFETCH(QStringList, faults);
    QFETCH(int, watchMs);
    QFETCH(bool, valuesShown);
    QFETCH(QStringList, logged);
    QFETCH(bool, vanishes);

    const QString link = m_dir.path() + "/" + QString(QTest::currentDataTag()).replace(' ', '-');
    Sim sim(link);
    QVERIFY(sim.start(faults));
    qputenv(PortMap::EnvironmentVariable, QFile::encodeName(link));

    QtPlatform qt(ConsoleTitle());
    MessageBoxRecorder messages;
    ShellRecorder shell;
    const Platform platform = qt.with(messages, shell);
    QtSerialLibrary serial(PortMap::fromSystem());
    const std::unique_ptr<frmMain> window = makeMainWindow(platform, serial);
    m_window = window.get();
    window->showWindow();
    control<QComboBox>(m_window, "ComboPort")->setCurrentIndex(0);
    control<QComboBox>(m_window, "Combt")->setCurrentIndex(5); // 9600
    click(m_window, "cmdOpenPort");
    QVERIFY(window->oComm()->PortOpen());
    control<QLineEdit>(m_window, "Slaveaddr")->setText("1");

    // The request under the fault.
    Heartbeat heartbeat;
    const qsizetype logStart = monitorText(m_window).size();
    click(m_window, "Command12");
    QCOMPARE(text("CH1"), QString(" "));
    QElapsedTimer watch;
    watch.start();
    // Watch the whole time: a wrong value must not show at any moment of it.
    while (watch.elapsed() < watchMs) {
        QTest::qWait(20);
        for (const char* box : {"CH1", "CH2"}) {
            const QString shown = text(box);
            QVERIFY2(shown == " " || (valuesShown && (shown == "25.3" || shown == "24.8")),
                     qPrintable(QString("%1 shows '%2'").arg(box, shown)));
        }
    }
    QVERIFY2(heartbeat.longestStallMs() < StallBoundMs,
             qPrintable(
                 QString("the event loop stood still for %1 ms").arg(heartbeat.longestStallMs())));
    if (valuesShown) {
        QCOMPARE(text("CH1"), QString("25.3"));
        QCOMPARE(text("CH2"), QString("24.8"));
    } else {
        QCOMPARE(text("CH1"), QString(" "));
        QCOMPARE(text("CH2"), QString(" "));
    }

    // What came is logged, in order, and nothing else was received.
    const QString log = monitorText(m_window).mid(logStart);
    qsizetype at = 0;
    for (const QString& entry : logged) {
        const qsizetype found = log.indexOf(entry, at);
        QVERIFY2(
            found >= 0,
            qPrintable(QString("'%1' not logged after the request; the log:\n%2").arg(entry, log)));
        at = found + entry.size();
    }
    QCOMPARE(log.count("接收"), logged.count() - (vanishes ? 1 : 0));
    QVERIFY(messages.shown.isEmpty());

    if (vanishes) {
        // The port is shown closed, and a request is refused without being logged as sent.
        QVERIFY(!window->oComm()->PortOpen());
        QVERIFY(control<QPushButton>(m_window, "cmdOpenPort")->isEnabled());
        QVERIFY(!control<QPushButton>(m_window, "cmdClosePort")->isEnabled());
        const QString before = monitorText(m_window);
        click(m_window, "Command12");
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown.last().text, QString("串口未打开!"));
        QCOMPARE(monitorText(m_window), before);
        messages.shown.clear();
    } else {
        click(m_window, "cmdClosePort");
    }

    // The module is sound again (the adapter is back): the next request is answered.
    QVERIFY(sim.start({}));
    click(m_window, "cmdOpenPort");
    QVERIFY(window->oComm()->PortOpen());
    const qsizetype nextStart = monitorText(m_window).size();
    click(m_window, "Command12");
    QTRY_COMPARE_WITH_TIMEOUT(text("CH1"), QString("25.3"), WaitMs);
    QCOMPARE(text("CH2"), QString("24.8"));
    QVERIFY(monitorText(m_window).mid(nextStart).contains("接收: \n" + hex(goodReply())));
    QVERIFY(!monitorText(m_window).mid(nextStart).contains("接收(校验错误)"));
    QVERIFY(messages.shown.isEmpty());

    window->close();
    m_window = nullptr;
}

QTEST_MAIN(tst_faults_pty)
#include "tst_faults_pty.moc"
