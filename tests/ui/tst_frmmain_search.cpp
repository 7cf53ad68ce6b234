// The search as the operator meets it in the main window, in virtual time on simulated ports:
// the monitor's lines with their times, the lists selected, the button's state, the reply
// timer left behind, and the search object released from inside its own tick.
#include "modbus/framecodec.h"
#include "search/cautocomm.h"
#include "serial/ccomm.h"
#include "sim/simseriallibrary.h"
#include "support/simspeed.h"
#include "support/testplatform.h"
#include "ui/frmmain.h"
#include "ui/monitorview.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

class tst_frmmain_search : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstLineAfter300ms();
    void monitorLinesWithTheirTimes();
    void noModuleAnywhere();
    void findsModule_data();
    void findsModule();
    void foundPortMissingFromThePortList();
    void listenerAsksToContinue();
    void strayByteDuringAWait();
    void releasedSearchIsNotTouchedAfterwards();
    void searchObjectIsTheWindowsChild();
    void newSearchStartedInsideAStepsPump_data();
    void newSearchStartedInsideAStepsPump();
    void closingTheWindowDuringASearch();

private:
    // Loads the window on the simulated ports set up so far; records every monitor line that
    // is appended from then on as "ms line".
    void load();
    void startSearch() { control<QPushButton>("Command1")->click(); }
    void runUntil(const QString& line, std::int64_t limitMs = 120000);
    SimModule& moduleAt(int port, long rate, int answerMs);
    template <typename T> T* control(const char* name) {
        T* w = m_window->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    QString replyHex(int port) const;

    std::unique_ptr<TestPlatform> m_tp;
    std::unique_ptr<SimSerialLibrary> m_sim;
    std::unique_ptr<frmMain> m_window;
    QStringList m_lines;
    int m_seen = 0;
};

void tst_frmmain_search::init() {
    m_tp = std::make_unique<TestPlatform>();
    m_sim = std::make_unique<SimSerialLibrary>(m_tp->clock);
    m_lines.clear();
}

void tst_frmmain_search::cleanup() {
    m_window.reset();
    m_sim.reset();
    m_tp.reset();
}

void tst_frmmain_search::load() {
    m_window = std::make_unique<frmMain>(m_tp->platform, *m_sim);
    m_window->showWindow();
    auto* monitor = control<MonitorView>("txtMonitor");
    m_seen = int(monitor->toPlainText().split('\n').size()) - 1;
    connect(monitor, &MonitorView::textChanged, this, [this, monitor] {
        const QStringList all = monitor->toPlainText().split('\n');
        for (int i = m_seen; i < all.size() - 1; ++i)
            m_lines << QStringLiteral("%1 %2").arg(m_tp->clock.now()).arg(all.at(i));
        m_seen = int(all.size()) - 1;
    });
}

void tst_frmmain_search::runUntil(const QString& line, std::int64_t limitMs) {
    while (m_tp->clock.now() <= limitMs &&
           (m_lines.isEmpty() || !m_lines.last().endsWith(' ' + line)) &&
           m_tp->clock.advanceToNextTick()) {
    }
}

SimModule& tst_frmmain_search::moduleAt(int port, long rate, int answerMs) {
    SimModule& m = m_sim->attachModule(port);
    SimModule::Line l;
    l.speedIndex = speedIndexOf(rate);
    m.setLine(l);
    m.setAnswerMs(answerMs);
    return m;
}

QString tst_frmmain_search::replyHex(int port) const {
    for (const SimSerialLibrary::LineFrame& f : m_sim->line())
        if (!f.fromMaster && f.port == port)
            return QString::fromStdString(GetHEXString(f.bytes));
    return QString();
}

void tst_frmmain_search::firstLineAfter300ms() {
    m_sim->attachEmpty(1);
    load();
    m_tp->clock.advance(1000); // the click comes at 1000
    startSearch();
    QVERIFY(!control<QPushButton>("Command1")->isEnabled());
    QCOMPARE(m_window->PendingKind(), -1);
    m_tp->clock.advance(299);
    QVERIFY(m_lines.isEmpty());
    m_tp->clock.advance(1);
    QCOMPARE(m_lines, QStringList{"1300 开始检测: COM-1, 波特率 = 300"});
    // The probe went out, and the window's own tick handler did not stop the reply wait
    // that the search armed: it runs first on every tick.
    QCOMPARE(m_sim->masterFrames(1).size(), std::size_t(1));
    QCOMPARE(GetHEXString(m_sim->masterFrames(1)[0].bytes), "00 03 00 00 00 05 84 18");
    QVERIFY(m_window->Timer1()->isActive());
    QCOMPARE(m_window->Timer1()->interval(), 1200);
    m_tp->clock.advance(1200);
    QCOMPARE(m_lines.last(), QStringLiteral("2500 完成检测: COM-1, 波特率 = 300, 通讯超时"));
}

void tst_frmmain_search::monitorLinesWithTheirTimes() {
    // COM1 cannot be opened, COM2 opens without a module, COM3 holds a module at 600 bit/s
    // that answers after 5 ms.
    m_sim->attachEmpty(2);
    moduleAt(3, 600, 5);
    load();
    startSearch();
    runUntil("检测完成!");

    QStringList expected = {"300 开始检测: COM-1, 波特率 = 300",
                            "300 完成检测: COM-1, 波特率 = 300, 通讯超时"};
    // COM2 from 310: eight probed rates with their waits, 56000 at once, 57600 and 115200.
    std::int64_t t = 310;
    const QList<QPair<int, int>> steps = {{300, 1200}, {600, 600},   {1200, 300},  {2400, 150},
                                          {4800, 100}, {9600, 100},  {19200, 100}, {38400, 100},
                                          {56000, 0},  {57600, 100}, {115200, 100}};
    for (const auto& [rate, wait] : steps) {
        expected << QStringLiteral("%1 开始检测: COM-2, 波特率 = %2").arg(t).arg(rate);
        t += wait;
        expected << QStringLiteral("%1 完成检测: COM-2, 波特率 = %2, 通讯超时").arg(t).arg(rate);
        t += 10;
    }
    // COM3 from 3270: 300 bit/s times out at 4470; 600 starts at 4480. The probe (8 bytes)
    // and the answer time and the reply (15 bytes) at 600 bit/s end 388.3 ms later, so the
    // last byte is in at 4869; the poll at 4880 reads it, the channel delivers the frame at
    // 4970, the first ms more than 100 ms after it came in, and the reply is taken 300 ms later.
    expected << "3270 开始检测: COM-3, 波特率 = 300"
             << "4470 完成检测: COM-3, 波特率 = 300, 通讯超时"
             << "4480 开始检测: COM-3, 波特率 = 600"
             << "5270 收到: " << QStringLiteral("5270     %1").arg(replyHex(3))
             << "5270 完成检测: COM-3, 波特率 = 600, 通讯正常"
             << "5270 检测完成!";
    QCOMPARE(m_lines, expected);
}

void tst_frmmain_search::noModuleAnywhere() {
    m_sim->attachEmpty(1);
    m_sim->attachEmpty(3);
    load();
    auto* ports = control<QComboBox>("ComboPort");
    auto* rates = control<QComboBox>("Combt");
    QCOMPARE(ports->count(), 2);
    ports->setCurrentIndex(1);
    rates->setCurrentIndex(5);
    startSearch();
    runUntil("检测完成!");
    // COM1 and COM3 cost 2960 ms each, the other fourteen ports one step of 10 ms.
    QCOMPARE(m_lines.last(), QStringLiteral("6360 检测完成!"));
    QCOMPARE(m_lines.at(m_lines.size() - 2),
             QStringLiteral("6350 完成检测: COM-16, 波特率 = 300, 通讯超时"));
    QVERIFY(m_lines.filter("收到").isEmpty());
    QVERIFY(m_lines.filter("通讯正常").isEmpty());
    QVERIFY(control<QPushButton>("Command1")->isEnabled());
    QCOMPARE(ports->currentText(), QStringLiteral("COM3"));
    QCOMPARE(rates->currentText(), QStringLiteral("9600"));
    QVERIFY(!m_window->Timer1()->isActive());
    QCOMPARE(m_window->Timer1()->interval(), 10);
    QVERIFY(!m_window->oComm()->PortOpen());
    QCOMPARE(m_window->oAC(), nullptr);
}

void tst_frmmain_search::findsModule_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("answerMs");
    const int answers[] = {0, 5, 50};
    int i = 0;
    for (int rate : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) {
        const int answerMs = answers[i++ % 3];
        QTest::addRow("%d bit/s, answer %d ms", rate, answerMs) << rate << answerMs;
    }
}

void tst_frmmain_search::findsModule() {
    QFETCH(int, rate);
    QFETCH(int, answerMs);
    m_sim->attachEmpty(1);
    moduleAt(2, rate, answerMs);
    m_sim->attachEmpty(3);
    load();
    auto* ports = control<QComboBox>("ComboPort");
    auto* rates = control<QComboBox>("Combt");
    ports->setCurrentIndex(2);
    rates->setCurrentIndex(11);
    startSearch();
    runUntil("检测完成!");

    const QString hex = replyHex(2);
    QCOMPARE(hex.size(), 15 * 3 - 1);
    QStringList tail;
    for (const QString& l : m_lines.mid(m_lines.size() - 5))
        tail << l.section(' ', 1);
    QCOMPARE(tail, (QStringList{QStringLiteral("开始检测: COM-2, 波特率 = %1").arg(rate),
                                "收到: ", "    " + hex,
                                QStringLiteral("完成检测: COM-2, 波特率 = %1, 通讯正常").arg(rate),
                                "检测完成!"}));
    QCOMPARE(ports->currentText(), QStringLiteral("COM2"));
    QCOMPARE(rates->currentText(), QString::number(rate));
    QVERIFY(control<QPushButton>("Command1")->isEnabled());
    QCOMPARE(m_window->Timer1()->interval(), 300);
    QVERIFY(!m_window->Timer1()->isActive());
}

void tst_frmmain_search::foundPortMissingFromThePortList() {
    m_sim->attachEmpty(1);
    m_sim->attachEmpty(3);
    load();
    moduleAt(2, 2400, 5); // plugged in after the load: not in the port list
    auto* ports = control<QComboBox>("ComboPort");
    auto* rates = control<QComboBox>("Combt");
    QCOMPARE(ports->findText("COM2"), -1);
    ports->setCurrentIndex(1);
    startSearch();
    runUntil("检测完成!");
    QVERIFY(m_lines.contains(QStringLiteral("%1 完成检测: COM-2, 波特率 = 2400, 通讯正常")
                                 .arg(m_lines.last().section(' ', 0, 0))));
    QCOMPARE(ports->currentText(), QStringLiteral("COM3"));
    QCOMPARE(rates->currentText(), QStringLiteral("2400"));
}

void tst_frmmain_search::listenerAsksToContinue() {
    moduleAt(1, 1200, 5);
    load();
    startSearch();
    // A second listener, bound after the window's handler, asks for more.
    connect(m_window->oAC(), &cAutoComm::RecvData, this,
            [](const std::vector<std::uint8_t>&, bool& isContinue) { isContinue = true; });
    runUntil("完成检测: COM-1, 波特率 = 1200, 通讯正常");
    const std::int64_t at = m_lines.last().section(' ', 0, 0).toLongLong();
    QVERIFY(m_window->oAC());
    m_tp->clock.advance(10);
    QCOMPARE(m_lines.last(), QStringLiteral("%1 开始检测: COM-1, 波特率 = 2400").arg(at + 10));
    runUntil("检测完成!");
    QCOMPARE(m_lines.filter("收到").size(), 1);
    QVERIFY(m_lines.at(m_lines.size() - 2).contains("COM-16"));
}

void tst_frmmain_search::strayByteDuringAWait() {
    moduleAt(1, 300, 5).faults().stray = true;
    load();
    startSearch();
    runUntil("检测完成!");
    const QStringList tail = m_lines.mid(m_lines.size() - 4);
    QCOMPARE(tail.at(0).section(' ', 1), QStringLiteral("收到: "));
    QCOMPARE(tail.at(1).section(' ', 1), QStringLiteral("    FF"));
    QCOMPARE(tail.at(2).section(' ', 1), QStringLiteral("完成检测: COM-1, 波特率 = 300, 通讯正常"));
    QCOMPARE(control<QComboBox>("Combt")->currentText(), QStringLiteral("300"));
}

void tst_frmmain_search::newSearchStartedInsideAStepsPump_data() {
    QTest::addColumn<int>("pump"); // which of the step's two pumps runs the clicks
    QTest::newRow("after closing the port") << 1;
    QTest::newRow("after sending the probe") << 2;
}

// The operator's close and search clicks can run inside a step's event pump: the old search
// is released then and must drive neither the channel nor the reply timer any more.
void tst_frmmain_search::newSearchStartedInsideAStepsPump() {
    QFETCH(int, pump);
    m_sim->attachEmpty(1);
    load();
    startSearch();
    int calls = 0;
    std::int64_t clickedAt = -1;
    m_tp->events.onProcess = [&] {
        if (++calls != pump)
            return;
        clickedAt = m_tp->clock.now();
        control<QPushButton>("cmdClosePort")->setEnabled(true);
        control<QPushButton>("cmdClosePort")->click(); // enables Command1 again
        startSearch();
    };
    m_tp->clock.advance(300); // the first step of the first search
    QCOMPARE(clickedAt, std::int64_t(300));
    // The released step went no further: no probe from it, and the new search's first step
    // comes 300 ms after its click.
    QCOMPARE(m_sim->masterFrames(1).size(), std::size_t(pump == 1 ? 0 : 1));
    QCOMPARE(m_window->Timer1()->interval(), 300);
    m_tp->clock.advance(299);
    QCOMPARE(m_lines.filter("开始检测").size(), 1);
    m_tp->clock.advance(1);
    QCOMPARE(m_lines.last(), QStringLiteral("600 开始检测: COM-1, 波特率 = 300"));
    QCOMPARE(m_sim->masterFrames(1).size(), std::size_t(pump == 1 ? 1 : 2));
    QCOMPARE(m_window->Timer1()->interval(), 1200);
}

void tst_frmmain_search::releasedSearchIsNotTouchedAfterwards() {
    moduleAt(1, 600, 5);
    load();
    startSearch();
    QPointer<cAutoComm> search = m_window->oAC();
    QVERIFY(search);
    runUntil("检测完成!");
    QCOMPARE(m_window->oAC(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(search.isNull());
    // Neither the reply timer nor the channel reaches it any more.
    const int lines = int(m_lines.size());
    m_window->Timer1()->start();
    emit m_window->oComm()->OnComm();
    m_tp->clock.advance(3000);
    QCOMPARE(m_lines.size(), lines);

    // A second search runs on a fresh object.
    m_lines.clear();
    startSearch();
    QVERIFY(m_window->oAC());
    runUntil("检测完成!");
    QCOMPARE(m_lines.filter("完成检测: COM-1, 波特率 = 600, 通讯正常").size(), 1);
}

// The window owns its search objects: each is its child, and one released (its deferred delete
// not yet run, as without an event loop) goes with the window.
void tst_frmmain_search::searchObjectIsTheWindowsChild() {
    moduleAt(1, 600, 5);
    load();
    QPointer<cAutoComm> atLoad = m_window->oAC();
    QVERIFY(atLoad);
    QCOMPARE(atLoad->parent(), m_window.get());
    startSearch();
    QPointer<cAutoComm> search = m_window->oAC();
    QVERIFY(search && search != atLoad);
    QCOMPARE(search->parent(), m_window.get());
    runUntil("检测完成!");
    QCOMPARE(m_window->oAC(), nullptr);
    QVERIFY(search); // released, its deletion deferred
    m_window.reset();
    QVERIFY(search.isNull());
    QVERIFY(atLoad.isNull());
}

void tst_frmmain_search::closingTheWindowDuringASearch() {
    m_sim->attachEmpty(1);
    load();
    startSearch();
    m_tp->clock.advance(400);
    QVERIFY(m_sim->isOpen(1));
    QPointer<cAutoComm> search = m_window->oAC();
    m_window->close();
    QVERIFY(!m_sim->isOpen(1));
    QCOMPARE(m_window->oAC(), nullptr);
    const int lines = int(m_lines.size());
    m_tp->clock.advance(5000);
    QCOMPARE(m_lines.size(), lines);
    m_window.reset();
    QVERIFY(search.isNull());
}

QTEST_MAIN(tst_frmmain_search)
#include "tst_frmmain_search.moc"
