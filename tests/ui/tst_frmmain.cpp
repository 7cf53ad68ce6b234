// The main window's behaviour in virtual time: load and unload, the port controls and the
// remembered positions, the monitor, every request button, reply timing and decoding, and the
// window's side of the device search. Controls are the real widgets, found by object name.
#include "modbus/framecodec.h"
#include "platform/settingsstore.h"
#include "platform/timer.h"
#include "search/cautocomm.h"
#include "serial/ccomm.h"
#include "sim/simseriallibrary.h"
#include "support/fakeseriallibrary.h"
#include "support/testplatform.h"
#include "support/widgets.h"
#include "ui/frmmain.h"
#include "ui/monitorview.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <memory>

namespace {

// Every control whose state a request or a reply may change.
const QStringList fieldNames{
    "Slaveaddr", "CH1", "CH2",        "NtcTemp",  "fhGPRSaddr",     "random_ID",     "just1",
    "just2",     "bt",  "usart_stop", "usart_PS", "Array_type_CH1", "Array_type_CH2"};

// Goes through GetHEXString, so expected frames and the monitor's log share one format: two
// upper-case digits a byte with single blanks between, as in "01 03 00 28". Comparing its result
// with the literal frames in the tables checks that format as well.
QString hex(const ByteFrame& bytes) {
    return QString::fromStdString(GetHEXString(bytes));
}

// Hex text in which a final "CRC" stands for the CRC of the bytes before it.
QString withCrc(const QString& text) {
    // Text without the suffix comes back untouched. Rows with a deliberately wrong checksum, such
    // as "01 03 02 00 FD 79 C6", and fragments such as "01" depend on this, because a recomputed
    // CRC would turn them into good frames.
    if (!text.endsWith(" CRC"))
        return text;
    // chopped(4) drops the blank and the word "CRC": "07 03 02 00 FD CRC" leaves five bytes, and
    // the completed frame has seven. Text that completeRequest can't complete gives an empty
    // string instead of dereferencing an empty optional, and the row then fails on its comparison.
    return hex(completeRequest(text.chopped(4).toStdString()).value_or(ByteFrame{}));
}

// Builds the key with the store's own path function, so a test can seed a value before the window
// loads and afterwards find what the window wrote under the same key.
QString settingsPath(const char* key) {
    return MemorySettingsStore::path(applicationSettingsName(), "Config", key);
}

} // namespace

// Each test builds one window on a serial library from fake() or sim() and moves the time itself
// through m_platform->clock. The fake library records calls and delivers the bytes a test hands
// it; the simulated one has modules that answer requests. The window is given references to the
// platform and the library, so both have to outlive it; the order of the members and of the steps
// in cleanup() sees to that.
class tst_frmmain : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and after each data row, so a row starts without
    // the settings, messages and clock time of the row before it.
    void cleanup();

    // Load, open, close, monitor.
    void firstStartSelectsTheFirstPortAndSpeed();
    void rememberedPortFollowsItsPosition();
    void noPortFound();
    void portListShowsWholeNames();
    void rememberedValues_data();
    void rememberedValues();
    void openAtUnsupportedSpeed();
    void openWithoutEntriesTellsWhy();
    void openAndClose();
    void clrThenSentFrame();
    void unloadClosesThePortAndReleasesBoth();

    // Requests.
    void requests_data();
    void requests();
    void refusedRequests_data();
    void refusedRequests();
    void resetButtons();
    void speedListGuard();

    // Replies.
    void replies_data();
    void replies();
    void replyWaitRestartsOnEveryDelivery();
    void twoRepliesInOneWaitAreSplitAndTheLastDecoded();
    void badDeliveries_data();
    void badDeliveries();
    void lateReplyIsDecodedUnderTheNewerKind();
    void floodThenReplyIsHeard();

    // A port whose device goes away.
    void vanishedPortIsReportedAndReopens();
    void unwrittenFrameIsNotLogged();

    // Search.
    void searchFindsModuleAndReleasesItself();
    void closingDuringSearchEndsIt();

private:
    // Keeps only a reference to the library in the window; the fixture's m_fake or m_sim stays the
    // owner.
    void makeWindow(SerialLibrary& serial);
    // The entry is the text in the port list, such as "COM12"; speedIndex is a position in the
    // speed list, where 5 is 9600 and 6 is 19200. Whether the port really opened isn't checked
    // here, since some tests use this helper for an open that has to fail.
    void openPort(const QString& entry, int speedIndex);
    QMap<QString, QString> fields() const;
    void setField(const QString& assignment);
    // A second call destroys the library made by the first, so a window still using that one must
    // be reset beforehand. The new library runs on the platform's clock and therefore shares its
    // time with the window.
    FakeSerialLibrary& fake() {
        m_fake = std::make_unique<FakeSerialLibrary>(m_platform->clock);
        return *m_fake;
    }
    // The same rule as for fake(): reset the window before calling it again. The returned
    // reference is good until the next call or until cleanup().
    SimSerialLibrary& sim() {
        m_sim = std::make_unique<SimSerialLibrary>(m_platform->clock);
        return *m_sim;
    }

    // Declared first and therefore destroyed last, after the window and the libraries that use its
    // clock. It exists before the test body starts, so settings can be seeded ahead of the
    // window's load.
    std::unique_ptr<TestPlatform> m_platform = std::make_unique<TestPlatform>();
    std::unique_ptr<FakeSerialLibrary> m_fake;
    std::unique_ptr<SimSerialLibrary> m_sim;
    // Declared last, so that it's destroyed first, while the library and the platform it refers to
    // still exist.
    std::unique_ptr<frmMain> m_window;
};

// The order matters: the window goes first, then the objects it left for deferred deletion, then
// the libraries, and the platform with the clock at the end.
void tst_frmmain::cleanup() {
    m_window.reset();
    // Objects released with deleteLater() wait for a DeferredDelete event. Sending those events
    // here destroys the objects while the library and the clock are still alive; left for later,
    // their destructors would run after both had been replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_fake.reset();
    m_sim.reset();
    // Replacing the whole platform puts back the clock, the settings and the recorded messages in
    // one step. It also drops an onShow callback that captured locals of the finished test by
    // reference, as in noPortFound.
    m_platform = std::make_unique<TestPlatform>();
}

// Construction and load are two steps: the constructor makes no library call, and showWindow()
// searches for the ports and creates the channel and the search object. Tests that have to look or
// act between the two build the window themselves instead of calling this.
void tst_frmmain::makeWindow(SerialLibrary& serial) {
    m_window = std::make_unique<frmMain>(m_platform->platform, serial);
    m_window->showWindow();
}

// Port and speed are selected before the click because the open takes both from the lists and
// stores their positions. findText() gives -1 for an entry that isn't listed, which leaves the
// port list without a selection.
void tst_frmmain::openPort(const QString& entry, int speedIndex) {
    control<QComboBox>(m_window.get(), "ComboPort")
        ->setCurrentIndex(control<QComboBox>(m_window.get(), "ComboPort")->findText(entry));
    control<QComboBox>(m_window.get(), "Combt")->setCurrentIndex(speedIndex);
    click(m_window.get(), "cmdOpenPort");
}

// Text boxes by their text; lists as "index|shown text".
QMap<QString, QString> tst_frmmain::fields() const {
    // A snapshot of every field in one map lets a test compare the whole form at once. A request
    // or reply that changes a field it should leave alone then fails just like one that doesn't
    // change its own.
    QMap<QString, QString> out;
    for (const QString& name : fieldNames) {
        QWidget* w = control<QWidget>(m_window.get(), name);
        // Lists give index and text together because the two can disagree in an editable list: a
        // cleared sensor type reads "-1| ", and text typed over a selected entry leaves the index
        // where it was.
        if (auto* box = qobject_cast<QLineEdit*>(w))
            out[name] = box->text();
        else if (auto* list = qobject_cast<QComboBox*>(w))
            out[name] = QString("%1|%2").arg(list->currentIndex()).arg(list->currentText());
    }
    return out;
}

// "name=text" for a box; "name=N" selects entry N of a list (-1: none, the prompt for the
// sensor-type lists); "name=text:T" types T into an editable list.
void tst_frmmain::setField(const QString& assignment) {
    // Only the first '=' separates name and value, and the value may be empty: "Slaveaddr="
    // empties the box, "just1=-0.5" gives "-0.5".
    const QString name = assignment.section('=', 0, 0);
    const QString value = assignment.section('=', 1);
    QWidget* w = control<QWidget>(m_window.get(), name);
    if (auto* box = qobject_cast<QLineEdit*>(w)) {
        box->setText(value);
    } else if (auto* list = qobject_cast<QComboBox*>(w)) {
        // setEditText() changes the shown text and not the selection. With entry 7 selected,
        // "text:Q" leaves index 7 under the text "Q", which is just the state the row "Command41
        // typed text sends FF" needs.
        if (value.startsWith("text:")) {
            list->setEditText(value.mid(5));
        } else {
            // toInt() gives 0 for text that isn't a number, so a misspelled index would select the
            // first entry without a failure here.
            list->setCurrentIndex(value.toInt());
            // At index -1 an editable list has an empty text, so the prompt has to be put in by
            // hand. A list that can't be edited simply shows nothing.
            if (list->isEditable() && value.toInt() < 0)
                list->setEditText("请选择");
        }
    }
}

// ---- Load, open, close, monitor ----

void tst_frmmain::firstStartSelectsTheFirstPortAndSpeed() {
    FakeSerialLibrary& lib = fake();
    // The port numbers leave gaps on purpose: COM2 and COM5 land at positions 0 and 1, so mixing
    // up a position with a port number would show.
    lib.setOpenablePorts({2, 5});
    // Before the load: no objects, the poll timer without an interval, the reply timer stopped.
    m_window = std::make_unique<frmMain>(m_platform->platform, lib);
    // The pointers are null until showWindow() has run, so code that can be reached before the
    // load has to allow for that.
    QVERIFY(!m_window->oComm());
    QVERIFY(!m_window->oAC());
    QCOMPARE(m_window->timerPCComm()->interval(), 0);
    QCOMPARE(m_window->Timer1()->interval(), 300);
    QVERIFY(!m_window->Timer1()->isActive());
    QVERIFY(!m_window->AllowMonitor);
    // Building the window must not touch the serial library; the search for ports belongs to the
    // load.
    QVERIFY(lib.calls.isEmpty());
    m_window->showWindow();
    auto* ports = control<QComboBox>(m_window.get(), "ComboPort");
    QCOMPARE(ports->count(), 2);
    QCOMPARE(ports->itemText(0), QString("COM2"));
    QCOMPARE(ports->itemText(1), QString("COM5"));
    QCOMPARE(ports->currentText(), QString("COM2"));
    QCOMPARE(control<QComboBox>(m_window.get(), "Combt")->currentText(), QString("300"));
    QCOMPARE(control<QComboBox>(m_window.get(), "StopBit")->currentText(), QString("1"));
    QCOMPARE(control<QComboBox>(m_window.get(), "Parity")->currentText(), QString("None"));
    QVERIFY(m_platform->messages.shown.isEmpty());
    QVERIFY(m_window->AllowMonitor);
    QCOMPARE(m_window->PendingKind(), 0);
    QVERIFY(m_window->oComm());
    QVERIFY(m_window->oAC());
    // The channel holds the poll timer, stopped at 50 ms; the reply timer is stopped at 300 ms.
    QCOMPARE(m_window->timerPCComm()->interval(), 50);
    QVERIFY(!m_window->timerPCComm()->isActive());
    QCOMPARE(m_window->Timer1()->interval(), 300);
    QVERIFY(!m_window->Timer1()->isActive());
    QVERIFY(!control<QPushButton>(m_window.get(), "cmdClosePort")->isEnabled());
    QVERIFY(control<QPushButton>(m_window.get(), "cmdOpenPort")->isEnabled());
    QVERIFY(ports->isEnabled());
    // Loading stores nothing, not even the defaults it has just selected. The two positions are
    // written when the operator presses open.
    QVERIFY(m_platform->settings.values.isEmpty());
}

void tst_frmmain::rememberedPortFollowsItsPosition() {
    {
        FakeSerialLibrary& lib = fake();
        lib.setOpenablePorts({1, 3, 12});
        makeWindow(lib);
        openPort("COM12", 5);
        QVERIFY(lib.isOpen(12));
        // What is remembered is the position in the list, not the port number. COM12 is the third
        // of the ports 1, 3 and 12, so "2" is stored.
        QCOMPARE(m_platform->settings.values.value(settingsPath("ComPort")), QString("2"));
        QCOMPARE(m_platform->settings.values.value(settingsPath("Baudrate")), QString("5"));
        m_window->close();
    }
    // close() alone leaves the window object alive with its reference to the library. It has to be
    // destroyed before the next fake() call destroys that library.
    m_window.reset();
    {
        // The next load finds the same ports: COM12 and 9600 again, and open opens port 12.
        FakeSerialLibrary& lib = fake();
        lib.setOpenablePorts({1, 3, 12});
        makeWindow(lib);
        QCOMPARE(control<QComboBox>(m_window.get(), "ComboPort")->currentText(), QString("COM12"));
        QCOMPARE(control<QComboBox>(m_window.get(), "Combt")->currentText(), QString("9600"));
        click(m_window.get(), "cmdOpenPort");
        QVERIFY(lib.isOpen(12));
        // The load may record calls of its own, so only the last Open is compared; it has to carry
        // port number 12 and not position 2.
        QCOMPARE(lib.callsTo(SerialRoutine::Open).last().ints, QList<qint64>{12});
        m_window->close();
    }
    m_window.reset();
    {
        // Only COM1 and COM3 now: the first port is chosen without a word, and the stored
        // position stays until a port is opened.
        FakeSerialLibrary& lib = fake();
        lib.setOpenablePorts({1, 3});
        makeWindow(lib);
        QCOMPARE(control<QComboBox>(m_window.get(), "ComboPort")->currentText(), QString("COM1"));
        QVERIFY(m_platform->messages.shown.isEmpty());
        // Position 2 is past the end of a list of two, so the first entry is shown, yet the stored
        // value isn't corrected. If the third port comes back before anything is opened, it will
        // be selected again.
        QCOMPARE(m_platform->settings.values.value(settingsPath("ComPort")), QString("2"));
        click(m_window.get(), "cmdOpenPort");
        QVERIFY(lib.isOpen(1));
        // Pressing open is what replaces the stored position: COM1 is entry 0.
        QCOMPARE(m_platform->settings.values.value(settingsPath("ComPort")), QString("0"));
    }
}

void tst_frmmain::noPortFound() {
    FakeSerialLibrary& lib = fake();
    lib.setOpenablePorts({});
    // Starts as true, so a callback that never ran would fail the check below instead of passing
    // unnoticed.
    bool visibleAtMessage = true;
    // makeWindow() assigns m_window before it calls showWindow(), so the callback can already use
    // the pointer although the load is still going on.
    m_platform->messages.onShow = [&](const MessageBoxRecorder::Shown&) {
        visibleAtMessage = m_window->isVisible();
    };
    makeWindow(lib);
    QCOMPARE(m_platform->messages.shown.size(), 1);
    QCOMPARE(m_platform->messages.shown[0].text, QString("未发现串口!"));
    QCOMPARE(m_platform->messages.shown[0].icon, MessageBoxes::Icon::Information);
    QCOMPARE(m_platform->messages.shown[0].title, QString("警告"));
    // The message comes while the window is still hidden, and the load then carries on: the window
    // is shown in spite of the empty list.
    QVERIFY(!visibleAtMessage);
    QVERIFY(m_window->isVisible());
    QCOMPARE(control<QComboBox>(m_window.get(), "ComboPort")->count(), 0);
    // The remembered speed is restored all the same.
    QCOMPARE(control<QComboBox>(m_window.get(), "Combt")->currentIndex(), 0);
}

// Up to COM99 the closed box shows the whole name in its place and size; the list that drops
// down is wide enough for its longest entry, and every entry and the box tell their device.
void tst_frmmain::portListShowsWholeNames() {
    FakeSerialLibrary& lib = fake();
    // One-digit and two-digit numbers up to 99; the list position and the number differ for each
    // entry but the last check uses the number, so a description fetched by position would show.
    lib.setOpenablePorts({1, 10, 18, 99});
    m_window = std::make_unique<frmMain>(m_platform->platform, lib);
    // Set between construction and showWindow(), because showWindow() fills the list and the
    // descriptions go in with the entries.
    m_window->setPortDescriber([](std::int32_t port) { return QString("/dev/ttyS%1").arg(port); });
    m_window->showWindow();
    auto* ports = control<QComboBox>(m_window.get(), "ComboPort");
    QCOMPARE(ports->count(), 4);
    QCOMPARE(ports->geometry(), QRect(8, 16, 65, 20));
    QStyleOptionComboBox option;
    option.initFrom(ports);
    // Asks the style for the part of the box that is left for text, without frame and arrow, in
    // the widget's own coordinates. Comparing with the full width of 65 pixels would let a name
    // pass that runs under the arrow.
    const QRect room = ports->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, ports);
    const QFontMetrics shown(ports->font());
    for (int i = 0; i < ports->count(); ++i) {
        // Measured with the font of the closed box, which is smaller than that of the list below
        // it; each has its own width to keep to.
        QVERIFY2(shown.horizontalAdvance(ports->itemText(i)) <= room.width(),
                 qPrintable(QString("%1: %2 of %3 px")
                                .arg(ports->itemText(i))
                                .arg(shown.horizontalAdvance(ports->itemText(i)))
                                .arg(room.width())));
        // mid(3) cuts off "COM", so "COM18" must have the tip "/dev/ttyS18".
        QCOMPARE(ports->itemData(i, Qt::ToolTipRole).toString(),
                 QString("/dev/ttyS%1").arg(ports->itemText(i).mid(3)));
    }
    // The 宋体 face, somewhat smaller; the entries that drop down keep 9 pt.
    QCOMPARE(ports->font().family(), QString("宋体"));
    // The smaller face is what makes five characters fit into the fixed box; the lower bound of 6
    // pt keeps the fit from being reached by shrinking the text without limit.
    QVERIFY(ports->font().pointSizeF() < 9 && ports->font().pointSizeF() >= 6);
    QCOMPARE(ports->view()->font().pointSizeF(), 9.0);
    const QFontMetrics listed(ports->view()->font());
    QVERIFY(ports->view()->minimumWidth() > listed.horizontalAdvance("COM99"));
    // Position 3 is COM99. The tip of the box itself has to follow the selection, not only the
    // tips of the entries.
    ports->setCurrentIndex(3);
    QCOMPARE(ports->toolTip(), QString("/dev/ttyS99"));
    // As drawn: the text's ink ends clear of the field's right edge, where a clipped name
    // would run into it.
    for (int entry : {2, 3}) {
        ports->setCurrentIndex(entry);
        const QImage shown = ports->grab().toImage();
        // Stays at -1 if no dark pixel is found, so an empty field fails the lower bound of the
        // check after the loops.
        int lastInk = -1;
        // Looks through the text area column by column and keeps the rightmost one with a dark
        // pixel. A grey value below 96 counts as ink, so the background and the pale edges of
        // smoothed letters don't.
        for (int x = room.left(); x <= room.right(); ++x)
            for (int y = room.top(); y <= room.bottom(); ++y)
                if (qGray(shown.pixel(x, y)) < 96)
                    lastInk = std::max(lastInk, x);
        // At least one free column has to remain before the field's last one: with the right edge
        // at 50, ink may reach 48 at most. This catches clipping that the width calculation above
        // could miss.
        QVERIFY2(lastInk > room.left() && lastInk < room.right() - 1,
                 qPrintable(QString("%1: ink to %2, field to %3")
                                .arg(ports->currentText())
                                .arg(lastInk)
                                .arg(room.right())));
    }
}

void tst_frmmain::rememberedValues_data() {
    // The two settings are judged separately, and a value that can't be used leads to entry 0
    // without a message.
    QTest::addColumn<QString>("comPort"); // stored text; "absent" stores nothing
    QTest::addColumn<QString>("baudrate");
    QTest::addColumn<int>("portIndex"); // of three ports found
    QTest::addColumn<int>("speedIndex");

    QTest::newRow("absent") << "absent"
                            << "absent" << 0 << 0;
    // 11 is the last position in the speed list; together with the row that stores 12 it marks the
    // upper limit.
    QTest::newRow("valid") << "1"
                           << "11" << 1 << 11;
    // Position 2 is the last of three ports, and the next row stores 3, the first position past
    // them.
    QTest::newRow("last port, 9600") << "2"
                                     << "5" << 2 << 5;
    QTest::newRow("port past the list: the first") << "3"
                                                   << "0" << 0 << 0;
    QTest::newRow("negative port: the first") << "-1"
                                              << "0" << 0 << 0;
    QTest::newRow("speed past the list") << "0"
                                         << "12" << 0 << 0;
    QTest::newRow("negative speed") << "0"
                                    << "-1" << 0 << 0;
    // The first number doesn't fit into 32 bits and the second not into 16. Cut down to a narrower
    // type, either could turn into a position that looks valid.
    QTest::newRow("huge numbers") << "99999999999"
                                  << "70000" << 0 << 0;
    QTest::newRow("not numbers") << "COM3"
                                 << "9600bps" << 0 << 0;
    // Fractions are refused here and not rounded: "1.5" selects entry 0, whereas the address field
    // of a request turns 2.5 into 2.
    QTest::newRow("fractions") << "1.5"
                               << "2.5" << 0 << 0;
    // An empty text is a stored value and takes another path than "absent", where the key doesn't
    // exist; both have to end at the defaults.
    QTest::newRow("empty texts") << ""
                                 << "" << 0 << 0;
    // Blanks around a number are ignored, so " 1 " is position 1.
    QTest::newRow("surrounding blanks") << " 1 "
                                        << " 5" << 1 << 5;
}

void tst_frmmain::rememberedValues() {
    QFETCH(QString, comPort);
    QFETCH(QString, baudrate);
    QFETCH(int, portIndex);
    QFETCH(int, speedIndex);
    // The values have to be in the store before makeWindow(), since the load reads them.
    if (comPort != "absent")
        m_platform->settings.values.insert(settingsPath("ComPort"), comPort);
    if (baudrate != "absent")
        m_platform->settings.values.insert(settingsPath("Baudrate"), baudrate);
    FakeSerialLibrary& lib = fake();
    lib.setOpenablePorts({1, 3, 12});
    makeWindow(lib);
    QCOMPARE(control<QComboBox>(m_window.get(), "ComboPort")->currentIndex(), portIndex);
    QCOMPARE(control<QComboBox>(m_window.get(), "Combt")->currentIndex(), speedIndex);
    // A bad stored value is replaced quietly; the operator isn't stopped at start by a message.
    QVERIFY(m_platform->messages.shown.isEmpty());
}

void tst_frmmain::openAtUnsupportedSpeed() {
    FakeSerialLibrary& lib = fake();
    lib.setOpenablePorts({1});
    makeWindow(lib);
    openPort("COM1", 9); // 56000
    // The open fails without a message, and the controls for choosing and opening a port stay
    // usable, so another speed can be tried at once.
    QVERIFY(!m_window->oComm()->PortOpen());
    QVERIFY(!lib.isOpen(1));
    QVERIFY(m_platform->messages.shown.isEmpty());
    QVERIFY(control<QPushButton>(m_window.get(), "cmdOpenPort")->isEnabled());
    QVERIFY(control<QComboBox>(m_window.get(), "ComboPort")->isEnabled());
    QVERIFY(!control<QPushButton>(m_window.get(), "cmdClosePort")->isEnabled());
    QVERIFY(!control<QPushButton>(m_window.get(), "Command1")->isEnabled());
    // Both positions are stored although the open failed: 9 for 56000 and 0 for COM1. The next
    // start would select the same speed again.
    QCOMPARE(m_platform->settings.values.value(settingsPath("Baudrate")), QString("9"));
    QCOMPARE(m_platform->settings.values.value(settingsPath("ComPort")), QString("0"));
}

void tst_frmmain::openWithoutEntriesTellsWhy() {
    FakeSerialLibrary& lib = fake();
    lib.setOpenablePorts({});
    makeWindow(lib);
    // The load has already made calls and shown its message about finding no ports. Clearing both
    // records leaves only what the click causes.
    lib.clearCalls();
    m_platform->messages.shown.clear();
    click(m_window.get(), "cmdOpenPort");
    QCOMPARE(m_platform->messages.shown.size(), 1);
    QCOMPARE(m_platform->messages.shown[0].text, QString("没有可打开的串口!"));
    QCOMPARE(m_platform->messages.shown[0].icon, MessageBoxes::Icon::Information);
    // With an empty list the press is turned down before anything else happens: no library call,
    // no stored position and no change to the buttons.
    QVERIFY(lib.calls.isEmpty());
    QVERIFY(m_platform->settings.values.isEmpty());
    QVERIFY(control<QPushButton>(m_window.get(), "Command1")->isEnabled());
    QVERIFY(control<QPushButton>(m_window.get(), "cmdOpenPort")->isEnabled());
}

void tst_frmmain::openAndClose() {
    FakeSerialLibrary& lib = fake();
    lib.setOpenablePorts({4, 7});
    makeWindow(lib);
    // Chosen before the open, because the line mode checked below is the one that goes out when
    // the port opens.
    control<QComboBox>(m_window.get(), "StopBit")->setCurrentIndex(1);
    control<QComboBox>(m_window.get(), "Parity")->setCurrentIndex(2);
    openPort("COM7", 6); // 19200, two stop bits, even parity
    QVERIFY(lib.isOpen(7));
    QVERIFY(m_window->oComm()->PortOpen());
    // Takes the last Ioctl as the setting in force. Its integers hold the port number at 0 and the
    // combined mode bits at 2; value() gives 0 for an index that isn't there, so a shorter call
    // fails the comparison instead of crashing.
    const FakeSerialLibrary::Call ioctl = lib.callsTo(SerialRoutine::Ioctl).last();
    QCOMPARE(ioctl.ints.value(0), 7);
    QCOMPARE(ioctl.ints.value(2),
             SerialLibrary::P_EVEN | SerialLibrary::BIT_8 | SerialLibrary::STOP_2);
    QCOMPARE(lib.sio_getbaud(7), 19200);
    QVERIFY(!control<QComboBox>(m_window.get(), "ComboPort")->isEnabled());
    QVERIFY(!control<QPushButton>(m_window.get(), "cmdOpenPort")->isEnabled());
    QVERIFY(control<QPushButton>(m_window.get(), "cmdClosePort")->isEnabled());
    // The search needs the ports for itself, so its button is disabled while one is open and
    // enabled again after the close below.
    QVERIFY(!control<QPushButton>(m_window.get(), "Command1")->isEnabled());
    // The line settings stay changeable while open.
    QVERIFY(control<QComboBox>(m_window.get(), "Combt")->isEnabled());
    QVERIFY(control<QComboBox>(m_window.get(), "StopBit")->isEnabled());
    QVERIFY(control<QComboBox>(m_window.get(), "Parity")->isEnabled());
    // COM7 is the second of the ports 4 and 7, hence position 1.
    QCOMPARE(m_platform->settings.values.value(settingsPath("ComPort")), QString("1"));
    QCOMPARE(m_platform->settings.values.value(settingsPath("Baudrate")), QString("6"));

    click(m_window.get(), "cmdClosePort");
    QVERIFY(!lib.isOpen(7));
    QVERIFY(control<QComboBox>(m_window.get(), "ComboPort")->isEnabled());
    QVERIFY(control<QPushButton>(m_window.get(), "cmdOpenPort")->isEnabled());
    QVERIFY(!control<QPushButton>(m_window.get(), "cmdClosePort")->isEnabled());
    QVERIFY(control<QPushButton>(m_window.get(), "Command1")->isEnabled());
}

void tst_frmmain::clrThenSentFrame() {
    SimSerialLibrary& lib = sim();
    lib.attachModule(1);
    makeWindow(lib);
    openPort("COM1", 5);
    click(m_window.get(), "Command23");
    // Clearing leaves a single blank and not an empty text. The next entry is appended right
    // behind it, which is why the expected text below starts with a blank.
    QCOMPARE(monitorText(m_window.get()), QString(" "));
    control<QLineEdit>(m_window.get(), "Slaveaddr")->setText("1");
    click(m_window.get(), "Command8");
    // The frame is station 01, function 03, register 00 28, one register (00 01) and the CRC 04
    // 02. The log puts the heading and the bytes on lines of their own and ends with a line break.
    QCOMPARE(monitorText(m_window.get()), QString(" 发送: \n01 03 00 28 00 01 04 02\n"));
    // The caret follows the last line.
    auto* pane = control<MonitorView>(m_window.get(), "txtMonitor");
    QCOMPARE(pane->caretPosition(), pane->toPlainText().size());
    QVERIFY(!pane->hasSelection());
}

void tst_frmmain::unloadClosesThePortAndReleasesBoth() {
    SimSerialLibrary& lib = sim();
    lib.attachModule(1);
    makeWindow(lib);
    openPort("COM1", 5);
    QVERIFY(lib.isOpen(1));
    // QPointer turns null when its object is destroyed, so the two can be followed past the close.
    // The channel must be gone as soon as close() returns; the search object only has to be gone
    // after the deferred deletions have run.
    QPointer<cComm> channel = m_window->oComm();
    QPointer<cAutoComm> search = m_window->oAC();
    QVERIFY(m_window->timerPCComm()->isActive());

    m_window->close();
    QVERIFY(!lib.isOpen(1));
    // The window object itself outlives close(), so its pointers must read as null and not refer
    // to released objects.
    QVERIFY(!m_window->oComm());
    QVERIFY(!m_window->oAC());
    QVERIFY(channel.isNull());
    // The poll timer can still be asked after the channel is gone; it must be stopped, since a
    // later tick would have no channel to poll for.
    QVERIFY(!m_window->timerPCComm()->isActive());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(search.isNull());
}

// ---- Requests ----

void tst_frmmain::requests_data() {
    // The frame column holds the whole request with its CRC written out, so the tables check the
    // encoder against fixed bytes and not against itself. Unless a row says otherwise, requests()
    // has put 1 into the address field.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("cleared");

    const QStringList none;
    // Reads: one per button, then the address digits.
    QTest::newRow("Command8 CH1") << "Command8" << none << "01 03 00 28 00 01 04 02" << 2
                                  << QStringList{"CH1"};
    QTest::newRow("Command8 address 0") << "Command8" << QStringList{"Slaveaddr=0"}
                                        << "00 03 00 28 00 01 05 D3" << 2 << QStringList{"CH1"};
    // Only the low byte of the address goes out: 300 is 0x012C, which leaves 2C. In the same way
    // -1 is sent as FF in the next address row.
    QTest::newRow("Command8 address 300") << "Command8" << QStringList{"Slaveaddr=300"}
                                          << "2C 03 00 28 00 01 02 7F" << 2 << QStringList{"CH1"};
    QTest::newRow("Command8 address -1") << "Command8" << QStringList{"Slaveaddr=-1"}
                                         << "FF 03 00 28 00 01 11 DC" << 2 << QStringList{"CH1"};
    // A tie goes to the even neighbour: 2.5 becomes 2 here and 3.5 becomes 4 in the next row.
    // Rounding ties upward would give 3 for this one.
    QTest::newRow("Command8 address 2.5 to even")
        << "Command8" << QStringList{"Slaveaddr=2.5"} << "02 03 00 28 00 01 04 31" << 2
        << QStringList{"CH1"};
    QTest::newRow("Command8 address 3.5 to even")
        << "Command8" << QStringList{"Slaveaddr= 3.5 "} << "04 03 00 28 00 01 04 57" << 2
        << QStringList{"CH1"};
    QTest::newRow("Command9 CH2") << "Command9" << none << "01 03 00 29 00 01 55 C2" << 3
                                  << QStringList{"CH2"};
    // Both channels are read with one request for two registers starting at 00 28, so a single
    // reply has to fill both boxes.
    QTest::newRow("Command12 both temperatures")
        << "Command12" << none << "01 03 00 28 00 02 44 03" << 6 << QStringList{"CH1", "CH2"};
    // This button clears nothing: the old board value stays visible until a reply replaces it. The
    // speed read is the same, which is why both rows have an empty last column.
    QTest::newRow("Command25 board")
        << "Command25" << none << "01 03 00 05 00 01 94 0B" << 8 << none;
    QTest::newRow("Command20 station")
        << "Command20" << none << "01 03 00 01 00 01 D5 CA" << 9 << QStringList{"fhGPRSaddr"};
    QTest::newRow("Command7 speed")
        << "Command7" << none << "01 03 00 03 00 01 74 0A" << 10 << none;
    QTest::newRow("Command36 id") << "Command36" << none << "01 03 00 21 00 01 D4 00" << 11
                                  << QStringList{"random_ID"};
    QTest::newRow("Command27 type CH1")
        << "Command27" << none << "01 03 02 58 00 01 04 61" << 20 << QStringList{"Array_type_CH1"};
    QTest::newRow("Command40 type CH2")
        << "Command40" << none << "01 03 02 59 00 01 55 A1" << 21 << QStringList{"Array_type_CH2"};
    // Two registers from 02 58 cover both sensor types; the clearing differs from that of a box,
    // see the expected values in requests().
    QTest::newRow("Command11 both types") << "Command11" << none << "01 03 02 58 00 02 44 60" << 28
                                          << QStringList{"Array_type_CH1", "Array_type_CH2"};
    QTest::newRow("Command2 offset CH1")
        << "Command2" << none << "01 03 01 F4 00 01 C4 04" << 31 << QStringList{"just1"};
    QTest::newRow("Command14 offset CH2")
        << "Command14" << none << "01 03 01 F5 00 01 95 C4" << 32 << QStringList{"just2"};
    QTest::newRow("Command22 both offsets")
        << "Command22" << none << "01 03 01 F4 00 02 84 05" << 35 << QStringList{"just1", "just2"};
    QTest::newRow("Command65 stop bits")
        << "Command65" << none << "01 03 00 08 00 01 05 C8" << 50 << QStringList{"usart_stop"};
    QTest::newRow("Command55 parity")
        << "Command55" << none << "01 03 00 09 00 01 54 08" << 51 << QStringList{"usart_PS"};
    // Writes: PendingKind 0, nothing cleared.
    QTest::newRow("Command16 setting mode")
        << "Command16" << none << "01 06 01 0A 00 01 69 F4" << 0 << none;
    // 300 is 0x012C and is sent in full as 01 2C. The station number is a 16-bit value, unlike the
    // address, of which one byte is sent.
    QTest::newRow("Command21 station 300")
        << "Command21" << QStringList{"fhGPRSaddr=300"} << "01 06 00 01 01 2C D8 47" << 0 << none;
    // What is written is the position in the list, not the speed: 9600 is entry 5, so the value is
    // 00 05.
    QTest::newRow("Command6 speed 9600")
        << "Command6" << QStringList{"bt=5"} << "01 06 00 03 00 05 B9 C9" << 0 << none;
    QTest::newRow("Command64 stop 2.0")
        << "Command64" << QStringList{"usart_stop=2"} << "01 06 00 08 00 02 89 C9" << 0 << none;
    QTest::newRow("Command60 parity odd")
        << "Command60" << QStringList{"usart_PS=1"} << "01 06 00 09 00 01 98 08" << 0 << none;
    QTest::newRow("Command26 type S")
        << "Command26" << QStringList{"Array_type_CH1=3"} << "01 06 02 58 00 03 49 A0" << 0 << none;
    // At index -1 the list shows the prompt, and the value sent is 00 FF; the request isn't
    // refused, in contrast to the speed, stop-bit and parity lists.
    QTest::newRow("Command26 prompt sends FF") << "Command26" << QStringList{"Array_type_CH1=-1"}
                                               << "01 06 02 58 00 FF 49 E1" << 0 << none;
    QTest::newRow("Command41 type T")
        << "Command41" << QStringList{"Array_type_CH2=4"} << "01 06 02 59 00 04 59 A2" << 0 << none;
    // Entry 7 is still selected under the typed "Q", yet FF goes out. The text decides here, so
    // sending the current index would put 07 into the frame.
    QTest::newRow("Command41 typed text sends FF")
        << "Command41" << QStringList{"Array_type_CH2=text:Q"} << "01 06 02 59 00 FF 18 21" << 0
        << none;
    // Function 10 (hex) writes both types at once: start 02 58, two registers (00 02), four data
    // bytes (04), then the values 00 01 and 00 02.
    QTest::newRow("Command15 J and R")
        << "Command15" << QStringList{"Array_type_CH1=1", "Array_type_CH2=2"}
        << "01 10 02 58 00 02 04 00 01 00 02 3E 54" << 0 << none;
    // Offsets travel as tenths in 16-bit two's complement: -0.5 is -5, which is FF FB.
    QTest::newRow("Command3 -0.5")
        << "Command3" << QStringList{"just1=-0.5"} << "01 06 01 F4 FF FB C9 B7" << 0 << none;
    // 0.25 is 2.5 tenths and goes to the even 2; 0.75 in the next row is 7.5 tenths and goes to 8.
    // The pair tells this rounding from always cutting off and from always rounding up.
    QTest::newRow("Command3 0.25 to even")
        << "Command3" << QStringList{"just1=0.25"} << "01 06 01 F4 00 02 48 05" << 0 << none;
    QTest::newRow("Command3 0.75 to even")
        << "Command3" << QStringList{"just1=0.75"} << "01 06 01 F4 00 08 C8 02" << 0 << none;
    // 12.7 is 127 tenths, 00 7F, and -12.8 in the next row is -128, FF 80: the edges of a signed
    // byte, where the upper byte must still be carried correctly.
    QTest::newRow("Command13 12.7")
        << "Command13" << QStringList{"just2=12.7"} << "01 06 01 F5 00 7F D9 E4" << 0 << none;
    QTest::newRow("Command13 -12.8")
        << "Command13" << QStringList{"just2=-12.8"} << "01 06 01 F5 FF 80 D8 54" << 0 << none;
    // 1.5 is 15 tenths (00 0F) and -0.5 is FF FB; both registers go out in one frame from 01 F4,
    // CH1 first.
    QTest::newRow("Command19 1.5 and -0.5")
        << "Command19" << QStringList{"just1=1.5", "just2=-0.5"}
        << "01 10 01 F4 00 02 04 00 0F FF FB C0 F8" << 0 << none;
}

void tst_frmmain::requests() {
    QFETCH(QString, button);
    QFETCH(QStringList, inputs);
    QFETCH(QString, frame);
    QFETCH(int, kind);
    QFETCH(QStringList, cleared);

    SimSerialLibrary& lib = sim();
    lib.attachModule(1);
    makeWindow(lib);
    openPort("COM1", 5);
    // A kind other than the row's, and every field holding something.
    click(m_window.get(), kind == 8 ? "Command7" : "Command25");
    // Filled in after the first click, so whatever that click cleared holds a value again. A field
    // that was blank beforehand couldn't show whether the row's button clears it.
    for (const char* assignment :
         {"Slaveaddr=1", "CH1=c1", "CH2=c2", "NtcTemp=n", "fhGPRSaddr=1", "random_ID=r", "just1=0",
          "just2=0", "bt=5", "usart_stop=1", "usart_PS=2", "Array_type_CH1=6", "Array_type_CH2=7"})
        setField(assignment);
    // The row's own inputs come last and override the common values.
    for (const QString& assignment : inputs)
        setField(assignment);
    // Taken after the inputs, then changed for the cleared fields only. The later comparison
    // therefore also fails when a button touches a field its row doesn't name.
    QMap<QString, QString> expected = fields();
    // A cleared field has three shapes: a sensor-type list has no selection and a blank as its
    // text ("-1| "), the other lists have no selection and no text ("-1|"), and a box holds one
    // blank.
    for (const QString& name : cleared)
        expected[name] = name.startsWith("Array_type_")                                     ? "-1| "
                         : qobject_cast<QComboBox*>(control<QWidget>(m_window.get(), name)) ? "-1|"
                                                                                            : " ";
    const QString before = monitorText(m_window.get());
    // The first click has already sent a frame, so the count is compared with this start value and
    // not with zero.
    const std::size_t framesBefore = lib.masterFrames(1).size();

    click(m_window.get(), button);
    const auto frames = lib.masterFrames(1);
    // Exactly one more frame: a button that sends twice, or sends the two halves of a pair one by
    // one, fails here.
    QCOMPARE(frames.size(), framesBefore + 1);
    QCOMPARE(hex(frames.back().bytes), frame);
    QCOMPARE(monitorText(m_window.get()), before + "发送: \n" + frame + "\n");
    QCOMPARE(m_window->PendingKind(), kind);
    // The clock isn't advanced between the press and this check, so the fields are seen as the
    // button left them and not as a reply fills them.
    QCOMPARE(fields(), expected);
    QVERIFY(m_platform->messages.shown.isEmpty());
}

void tst_frmmain::refusedRequests_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QString>("message"); // the whole text, or the field's caption
    QTest::addColumn<QString>("problem"); // for a bad number: what is wrong
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("kind"); // PendingKind after the press (before: 8)
    QTest::addColumn<QStringList>("cleared");

    // The icons are turned into integers because the table column is an int.
    const int info = int(MessageBoxes::Icon::Information), plain = int(MessageBoxes::Icon::None);
    const QStringList none;
    // A closed port: the button has set its kind and cleared its fields; nothing goes out.
    QTest::newRow("closed, read") << "Command12" << none << false << "串口未打开!"
                                  << "" << info << 6 << QStringList{"CH1", "CH2"};
    // A write sets the kind to 0 even on a closed port, so the 8 left by the earlier read gives
    // way although nothing is sent.
    QTest::newRow("closed, write") << "Command16" << none << false << "串口未打开!"
                                   << "" << info << 0 << none;
    // A guarded list without a selection: the kind stays.
    QTest::newRow("speed not chosen")
        << "Command6" << QStringList{"bt=-1"} << true << "请先选择\r\n"
        << "" << plain << 8 << none;
    QTest::newRow("stop bits not chosen")
        << "Command64" << QStringList{"usart_stop=-1"} << true << "请先选择\r\n"
        << "" << plain << 8 << none;
    QTest::newRow("parity not chosen")
        << "Command60" << QStringList{"usart_PS=-1"} << true << "请先选择\r\n"
        << "" << plain << 8 << none;
    // Bad numbers: nothing formed, kind and fields untouched, the field is named.
    QTest::newRow("address empty") << "Command8" << QStringList{"Slaveaddr="} << true << "地址"
                                   << "不能为空" << info << 8 << none;
    QTest::newRow("address blank") << "Command16" << QStringList{"Slaveaddr=  "} << true << "地址"
                                   << "不能为空" << info << 8 << none;
    QTest::newRow("address text") << "Command8" << QStringList{"Slaveaddr=abc"} << true << "地址"
                                  << "不是数字" << info << 8 << none;
    // Exponents aren't accepted as numbers, although a usual conversion to floating point would
    // read "1e3" as 1000.
    QTest::newRow("address exponent")
        << "Command20" << QStringList{"Slaveaddr=1e3"} << true << "地址"
        << "不是数字" << info << 8 << none;
    // 2147483648 is one more than a signed 32-bit integer can hold. Addresses such as 300 or -1
    // are below that limit and are sent as their low byte instead.
    QTest::newRow("address past 32 bits")
        << "Command8" << QStringList{"Slaveaddr=2147483648"} << true << "地址"
        << "数值过大" << info << 8 << none;
    // 65536 is the first value that doesn't fit into a register. Without the check its low 16 bits
    // would write station 0.
    QTest::newRow("station past 65535")
        << "Command21" << QStringList{"fhGPRSaddr=65536"} << true << "站地址设置"
        << "超出范围" << info << 8 << none;
    QTest::newRow("station negative")
        << "Command21" << QStringList{"fhGPRSaddr=-1"} << true << "站地址设置"
        << "超出范围" << info << 8 << none;
    // The comma isn't taken as a decimal sign, whatever the operator is used to.
    QTest::newRow("station text") << "Command21" << QStringList{"fhGPRSaddr=1,5"} << true
                                  << "站地址设置"
                                  << "不是数字" << info << 8 << none;
    // 3276.8 is 32768 tenths, one past the largest signed 16-bit value; sent unchecked it would
    // read back as -3276.8.
    QTest::newRow("offset CH1 past range")
        << "Command3" << QStringList{"just1=3276.8"} << true << "偏移值设置(CH1)"
        << "超出范围" << info << 8 << none;
    QTest::newRow("offset CH2 text")
        << "Command13" << QStringList{"just2=x"} << true << "偏移值设置(CH2)"
        << "不是数字" << info << 8 << none;
    // Both offsets are checked before the frame is formed: a bad second one stops the whole write,
    // so CH1 isn't written alone.
    QTest::newRow("both offsets, CH2 empty")
        << "Command19" << QStringList{"just2="} << true << "偏移值设置(CH2)"
        << "不能为空" << info << 8 << none;
    // Even a number far beyond every integer type is reported as out of range for an offset, while
    // the address row above expects its own wording for a number that is too large.
    QTest::newRow("huge offset") << "Command19" << QStringList{"just1=-99999999999999999999"}
                                 << true << "偏移值设置(CH1)"
                                 << "超出范围" << info << 8 << none;
}

void tst_frmmain::refusedRequests() {
    QFETCH(QString, button);
    QFETCH(QStringList, inputs);
    QFETCH(bool, portOpen);
    QFETCH(QString, message);
    QFETCH(QString, problem);
    QFETCH(int, icon);
    QFETCH(int, kind);
    QFETCH(QStringList, cleared);

    SimSerialLibrary& lib = sim();
    lib.attachModule(1);
    makeWindow(lib);
    openPort("COM1", 5);
    click(m_window.get(), "Command25"); // PendingKind 8
    // Closed after Command25 and not before it: on a closed port that press would show a message
    // itself, and the count of one expected below would be wrong.
    if (!portOpen)
        click(m_window.get(), "cmdClosePort");
    // Valid values in all guarded lists, so that the row's own input is the one reason for the
    // refusal.
    for (const char* assignment : {"CH1=c1", "CH2=c2", "usart_stop=1", "usart_PS=1", "bt=5"})
        setField(assignment);
    for (const QString& assignment : inputs)
        setField(assignment);
    QMap<QString, QString> expected = fields();
    for (const QString& name : cleared)
        expected[name] = " ";
    const QString before = monitorText(m_window.get());
    const std::size_t framesBefore = lib.masterFrames(1).size();

    click(m_window.get(), button);
    QCOMPARE(lib.masterFrames(1).size(), framesBefore);
    QCOMPARE(monitorText(m_window.get()), before);
    QCOMPARE(m_window->PendingKind(), kind);
    QCOMPARE(fields(), expected);
    // Exactly one message: a press with something wrong must not be reported twice, for instance
    // by the number check and by the send.
    QCOMPARE(m_platform->messages.shown.size(), 1);
    const MessageBoxRecorder::Shown shown = m_platform->messages.shown[0];
    // An empty problem means that the message column holds the complete text. Otherwise the
    // message must begin with the field's caption, a colon and a blank, and contain the problem
    // somewhere after that; the rest of the wording is left open.
    if (problem.isEmpty()) {
        QCOMPARE(shown.text, message);
    } else {
        QVERIFY2(shown.text.startsWith(message + ": ") && shown.text.contains(problem),
                 qPrintable(shown.text));
    }
    QCOMPARE(int(shown.icon), icon);
    QCOMPARE(shown.title, QString());
}

void tst_frmmain::resetButtons() {
    FakeSerialLibrary& lib = fake();
    lib.setOpenablePorts({1});
    makeWindow(lib);
    setField("just1=3.5");
    // Text that isn't a number is replaced like any other; the reset doesn't check the old content
    // first.
    setField("just2=text");
    click(m_window.get(), "Command24");
    QCOMPARE(control<QLineEdit>(m_window.get(), "just1")->text(), QString("0"));
    QCOMPARE(control<QLineEdit>(m_window.get(), "just2")->text(), QString("0"));
    setField("Array_type_CH1=4");
    click(m_window.get(), "Command10");
    QCOMPARE(control<QComboBox>(m_window.get(), "Array_type_CH1")->currentText(), QString("K"));
    QCOMPARE(control<QComboBox>(m_window.get(), "Array_type_CH2")->currentText(), QString("K"));
    QCOMPARE(control<QComboBox>(m_window.get(), "Array_type_CH2")->currentIndex(), 0);
    // Text typed over the selected "K" gives way to "K" again.
    auto* typed = control<QComboBox>(m_window.get(), "Array_type_CH1");
    // Real key presses over a full selection, as an operator would type, instead of setting the
    // text directly.
    typed->lineEdit()->selectAll();
    QTest::keyClicks(typed->lineEdit(), QStringLiteral("abc"));
    QCOMPARE(typed->currentText(), QString("abc"));
    // The index still says entry 0 while the box shows "abc". A reset that looked at the index
    // alone would take the list as already being at "K".
    QCOMPARE(typed->currentIndex(), 0);
    click(m_window.get(), "Command10");
    QCOMPARE(control<QComboBox>(m_window.get(), "Array_type_CH1")->currentText(), QString("K"));
    // Neither sends anything.
    QVERIFY(lib.writes.isEmpty());
    QVERIFY(m_platform->messages.shown.isEmpty());
}

void tst_frmmain::speedListGuard() {
    FakeSerialLibrary& lib = fake();
    lib.setOpenablePorts({1});
    makeWindow(lib);
    auto* bt = control<QComboBox>(m_window.get(), "bt");
    // Entry 8 is 43000, which isn't allowed to stay selected: the list moves on to 9600, entry 5,
    // by itself.
    bt->setCurrentIndex(8);
    QCOMPARE(bt->currentText(), QString("9600"));
    // By the keyboard as well: Down from 38400 lands on 43000, which gives way to 9600.
    bt->setCurrentIndex(7);
    bt->setFocus();
    QTest::keyClick(bt, Qt::Key_Down);
    QCOMPARE(bt->currentIndex(), 5);
    // The neighbour 56000 can be chosen here; the guard replaces entry 8 and not everything above
    // 38400.
    bt->setCurrentIndex(9);
    QCOMPARE(bt->currentText(), QString("56000"));
}

// ---- Replies ----

void tst_frmmain::replies_data() {
    // The button sets the kind under which the reply is read. The changes are counted from the
    // form after the press, so a row with "CH1= " says that the cleared box stays cleared.
    QTest::addColumn<QString>("button"); // sets the kind
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("changes"); // "name=value" as fields() shows it
    QTest::addColumn<QString>("marker");      // the log line's head
    QTest::addColumn<QString>("address");     // in Slaveaddr when the button is pressed

    const QString ok = QStringLiteral("接收: ");
    const QString bad = QStringLiteral("接收(校验错误): ");

    const QStringList none;
    // Temperatures arrive in tenths: 00 FD is 253 and shows as 25.3.
    QTest::newRow("CH1 25.3") << "Command8"
                              << "01 03 02 00 FD 79 C5" << QStringList{"CH1=25.3"} << ok << "1";
    // F8 00 stands for a failed reading on a channel and shows the error word. The row "offset no
    // error test" sends the same two bytes to an offset, where they are the plain number -2048 and
    // show as -204.8.
    QTest::newRow("CH1 error") << "Command8"
                               << "01 03 02 F8 00 FB 84" << QStringList{"CH1=错误"} << ok << "1";
    // 00 FA is 250 tenths, shown as "25": a whole number has no ".0".
    QTest::newRow("CH2 whole") << "Command9"
                               << "01 03 02 00 FA 38 07" << QStringList{"CH2=25"} << ok << "1";
    // The second register, FF FB, is -5 in two's complement and shows as -0.5.
    QTest::newRow("both temperatures")
        << "Command12"
        << "01 03 04 00 FD FF FB 6B B0" << QStringList{"CH1=25.3", "CH2=-0.5"} << ok << "1";
    QTest::newRow("board 0.5") << "Command25"
                               << "01 03 02 00 05 78 47" << QStringList{"NtcTemp=0.5"} << ok << "1";
    QTest::newRow("board lowest") << "Command25"
                                  << "01 03 02 80 00 D9 84" << QStringList{"NtcTemp=-3276.8"} << ok
                                  << "1";
    QTest::newRow("station 300") << "Command20"
                                 << "01 03 02 01 2C B8 09" << QStringList{"fhGPRSaddr=300"} << ok
                                 << "1";
    // This value is read as unsigned: BE EF is 48879, and as a signed number it would be -16657.
    QTest::newRow("random unsigned")
        << "Command36"
        << "01 03 02 BE EF 88 68" << QStringList{"random_ID=48879"} << ok << "1";
    // The module's 8 first selects entry 8, and the guard tested in speedListGuard moves it on to
    // 9600, so the expected index is 5.
    QTest::newRow("speed 8 gives 9600")
        << "Command7"
        << "01 03 02 00 08 B9 82" << QStringList{"bt=5|9600"} << ok << "1";
    QTest::newRow("speed 11") << "Command7"
                              << "01 03 02 00 0B F9 83" << QStringList{"bt=11|115200"} << ok << "1";
    // 00 64 is 100, far past the list. The selection from before the request stays, because this
    // read doesn't clear its list.
    QTest::newRow("speed past the list") << "Command7"
                                         << "01 03 02 00 64 B9 AF" << none << ok << "1";
    QTest::newRow("type CH1 R") << "Command27"
                                << "01 03 02 00 02 39 85" << QStringList{"Array_type_CH1=2|R"} << ok
                                << "1";
    QTest::newRow("type CH2 K") << "Command40"
                                << "01 03 02 00 00 B8 44" << QStringList{"Array_type_CH2=0|K"} << ok
                                << "1";
    // 00 0B is 11 and past the end of the type list. The list was cleared by the press, so it
    // stays without a selection.
    QTest::newRow("type CH2 past the list")
        << "Command40"
        << "01 03 02 00 0B F9 83" << QStringList{"Array_type_CH2=-1| "} << ok << "1";
    QTest::newRow("both types") << "Command11"
                                << "01 03 04 00 01 00 07 EA 31"
                                << QStringList{"Array_type_CH1=1|J", "Array_type_CH2=7|N"} << ok
                                << "1";
    QTest::newRow("offset no error test")
        << "Command2"
        << "01 03 02 F8 00 FB 84" << QStringList{"just1=-204.8"} << ok << "1";
    QTest::newRow("offset CH2") << "Command14"
                                << "01 03 02 FF FB B8 37" << QStringList{"just2=-0.5"} << ok << "1";
    QTest::newRow("both offsets") << "Command22"
                                  << "01 03 04 00 FD FF FB 6B B0"
                                  << QStringList{"just1=25.3", "just2=-0.5"} << ok << "1";
    QTest::newRow("stop bits 2.0")
        << "Command65"
        << "01 03 02 00 02 39 85" << QStringList{"usart_stop=2|2.0"} << ok << "1";
    QTest::newRow("stop bits 5 leaves none")
        << "Command65"
        << "01 03 02 00 05 78 47" << QStringList{"usart_stop=-1|"} << ok << "1";
    QTest::newRow("parity even") << "Command55"
                                 << "01 03 02 00 02 39 85" << QStringList{"usart_PS=2|EVEN"} << ok
                                 << "1";
    // The echo of a write has a correct CRC and is logged as good, but under kind 0 there's no
    // field to fill.
    QTest::newRow("write answer only logged") << "Command16"
                                              << "01 06 01 0A 00 01 69 F4" << none << ok << "1";
    // One wrong bit pattern in the last byte is enough: C6 in place of C5. The bytes are still
    // logged in full, under the heading for a failed check.
    QTest::newRow("wrong CRC byte") << "Command8"
                                    << "01 03 02 00 FD 79 C6" << QStringList{"CH1= "} << bad << "1";
    QTest::newRow("two bytes") << "Command8"
                               << "01 03" << QStringList{"CH1= "} << bad << "1";
    QTest::newRow("one byte") << "Command8"
                              << "01" << QStringList{"CH1= "} << bad << "1";
    // A 5-byte frame has no register bytes before its CRC: both steps fail.
    QTest::newRow("short frame under kind 6")
        << "Command12"
        << "01 03 00 20 F0" << QStringList{"CH1= ", "CH2= "} << ok << "1";
    // An exception reply is logged and not decoded.
    QTest::newRow("exception under kind 2")
        << "Command8"
        << "01 83 02 C0 F1" << QStringList{"CH1= "} << ok << "1";
    QTest::newRow("exception under kind 35")
        << "Command22"
        << "01 83 02 C0 F1" << QStringList{"just1= ", "just2= "} << ok << "1";
    // Only a reply that answers the read is decoded; any other good frame is only logged.
    QTest::newRow("another station") << "Command8"
                                     << "07 03 02 00 FD CRC" << QStringList{"CH1= "} << ok << "1";
    // The counterpart of the row before it: the same frame from station 07 is decoded when the
    // request went to address 0.
    QTest::newRow("address 0 accepts any station")
        << "Command8"
        << "07 03 02 00 FD CRC" << QStringList{"CH1=25.3"} << ok << "0";
    // The CRC is right and the last two data bytes would read as 25.3; it's the function code 06
    // in place of 03 that keeps the frame out of the box.
    QTest::newRow("write echo under a read's kind")
        << "Command8"
        << "01 06 00 28 00 FD CRC" << QStringList{"CH1= "} << ok << "1";
    QTest::newRow("write echo of 16 under both offsets")
        << "Command22"
        << "01 10 01 F4 00 02 CRC" << QStringList{"just1= ", "just2= "} << ok << "1";
    // Four data bytes where one register was asked for. Taking just the first two would show 25.3,
    // so the length has to be checked as well.
    QTest::newRow("more registers than read")
        << "Command8"
        << "01 03 04 00 FD 00 F8 CRC" << QStringList{"CH1= "} << ok << "1";
    QTest::newRow("fewer registers than read")
        << "Command12"
        << "01 03 02 00 FD 79 C5" << QStringList{"CH1= ", "CH2= "} << ok << "1";
    // The first seven bytes are a complete good frame, but what follows isn't one, so the whole
    // delivery counts as bad and nothing is decoded.
    QTest::newRow("trailing garbage")
        << "Command8"
        << "01 03 02 00 FD 79 C5 A5 A5" << QStringList{"CH1= "} << bad << "1";
}

void tst_frmmain::replies() {
    QFETCH(QString, button);
    QFETCH(QString, reply);
    QFETCH(QStringList, changes);
    QFETCH(QString, marker);
    QFETCH(QString, address);
    // Has to happen before the first use, since the same text is both delivered as bytes and
    // expected in the log.
    reply = withCrc(reply);

    FakeSerialLibrary& lib = fake();
    lib.setOpenablePorts({1});
    makeWindow(lib);
    openPort("COM1", 5);
    for (const char* assignment :
         {"CH1=c1", "CH2=c2", "NtcTemp=n", "fhGPRSaddr=1", "random_ID=r", "just1=0", "just2=0",
          "bt=3", "usart_stop=1", "usart_PS=1", "Array_type_CH1=6", "Array_type_CH2=5"})
        setField(assignment);
    setField("Slaveaddr=" + address);
    click(m_window.get(), button);
    // Taken after the press, so the fields it cleared are already blank in the expectation and the
    // row names only what the reply adds.
    QMap<QString, QString> expected = fields();
    for (const QString& change : changes)
        expected[change.section('=', 0, 0)] = change.section('=', 1);
    const QString before = monitorText(m_window.get());

    // fromHex() skips the blanks between the bytes. The second of virtual time that follows covers
    // the silence that ends a frame and the 300 ms reply wait after it.
    lib.receive(m_platform->clock.now() + 20, QByteArray::fromHex(reply.toLatin1()));
    m_platform->clock.advance(1000);
    QCOMPARE(fields(), expected);
    QCOMPARE(monitorText(m_window.get()), before + marker + "\n" + reply + "\n");
    QCOMPARE(hex(m_window->ReplyBytes()), reply);
    // The bytes have been taken out of the channel; any left there would be put in front of the
    // next reply.
    QCOMPARE(m_window->oComm()->DataLen(), 0);
    QVERIFY(m_platform->messages.shown.isEmpty());
}

void tst_frmmain::replyWaitRestartsOnEveryDelivery() {
    FakeSerialLibrary& lib = fake();
    lib.setOpenablePorts({1});
    makeWindow(lib);
    openPort("COM1", 5);
    QList<qint64> deliveries;
    connect(m_window->oComm(), &cComm::OnComm, this,
            [&] { deliveries << m_platform->clock.now(); });
    // -1 marks that CH1 hasn't changed. Later the value is the virtual time of the change, so the
    // tick can be placed to the millisecond.
    qint64 shownAt = -1;
    connect(control<QLineEdit>(m_window.get(), "CH1"), &QLineEdit::textChanged, this,
            [&] { shownAt = m_platform->clock.now(); });

    click(m_window.get(), "Command8");
    // The press cleared CH1, and that already fired textChanged; the mark has to be set again
    // before the reply is awaited.
    shownAt = -1;
    // The reply comes in two parts: the first part is delivered alone, and its wait is
    // restarted by the delivery of the rest; the tick then takes both together.
    const qint64 t0 = m_platform->clock.now();
    lib.receive(t0 + 10, QByteArray::fromHex("0103"));
    while (deliveries.isEmpty() && m_platform->clock.now() < t0 + 1000)
        m_platform->clock.advance(1);
    QCOMPARE(deliveries.size(), 1);
    const qint64 first = deliveries[0];
    // The two bytes came at t0 + 10, and the channel passes them on more than 100 ms but less than
    // 200 ms later: it waits for silence on the line before it delivers.
    QVERIFY(first > t0 + 10 + 100 && first < t0 + 10 + 200);
    QVERIFY(m_window->Timer1()->isActive());
    // Sent 10 ms after the first delivery, so that the second one falls inside the running reply
    // wait of 300 ms.
    lib.receive(first + 10, QByteArray::fromHex("0200FD79C5"));
    while (deliveries.size() < 2 && m_platform->clock.now() < first + 300)
        m_platform->clock.advance(1);
    QCOMPARE(deliveries.size(), 2);
    const qint64 second = deliveries[1];
    // A condition for the rest of the test: had the second delivery come later, the first wait
    // would have run out on its own and nothing could be said about a restart.
    QVERIFY(second < first + 300);
    // The tick comes exactly 300 ms after the latest delivery, and takes both parts together.
    m_platform->clock.advanceTo(second + 299);
    // A wait that hadn't been restarted would have ended at first + 300. The rest only came at
    // first + 10, so that moment is already past here, and shownAt would no longer be -1.
    QCOMPARE(shownAt, -1);
    QVERIFY(m_window->Timer1()->isActive());
    m_platform->clock.advanceTo(second + 300);
    QCOMPARE(shownAt, second + 300);
    QCOMPARE(control<QLineEdit>(m_window.get(), "CH1")->text(), QString("25.3"));
    QVERIFY(!m_window->Timer1()->isActive());
    QVERIFY(monitorText(m_window.get()).endsWith("接收: \n01 03 02 00 FD 79 C5\n"));
}

void tst_frmmain::twoRepliesInOneWaitAreSplitAndTheLastDecoded() {
    SimSerialLibrary& lib = sim();
    SimModule& module = lib.attachModule(1);
    // Raw register values in tenths: 253 is 25.3 and -5 is -0.5. Different values show which reply
    // ended up in which box.
    module.setTempCh1(253);
    module.setTempCh2(-5);
    makeWindow(lib);
    openPort("COM1", 5);
    click(m_window.get(), "Command8");
    // The first reply is delivered and waits for the tick; the second request goes out.
    while (!m_window->Timer1()->isActive() && m_platform->clock.now() < 1000)
        m_platform->clock.advance(1);
    // The loop above also ends at its time limit, so it has to be checked that the first reply
    // really is waiting.
    QVERIFY(m_window->Timer1()->isActive());
    click(m_window.get(), "Command9");
    const QString before = monitorText(m_window.get());
    m_platform->clock.advance(2000);
    // Both replies were taken at one tick: each is logged, the one that answers the newer
    // request (the last) is decoded, and CH1, cleared by the first, stays cleared.
    QCOMPARE(m_window->ReplyBytes().size(), std::size_t(14));
    // At the tick the kind belongs to the second request, so the first reply has no box to go to
    // although it's a good frame.
    QCOMPARE(control<QLineEdit>(m_window.get(), "CH1")->text(), QString(" "));
    QCOMPARE(control<QLineEdit>(m_window.get(), "CH2")->text(), QString("-0.5"));
    QCOMPARE(monitorText(m_window.get()), before + "接收: \n" + withCrc("00 03 02 00 FD CRC") +
                                              "\n接收: \n" + withCrc("00 03 02 FF FB CRC") + "\n");
    QCOMPARE(m_window->oComm()->DataLen(), 0);
}

void tst_frmmain::badDeliveries_data() {
    // The module's fault; what the monitor gets after "发送: " and the request, line by line.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("lines");

    // The good answer for 25.3; the rows below show what each fault makes of these seven bytes.
    const QString reply = "01 03 02 00 FD 79 C5";
    // The first CRC byte is inverted: 79 becomes 86, and the rest stays as it was.
    QTest::newRow("wrong CRC") << "bad-crc"
                               << QStringList{"接收(校验错误): ", "01 03 02 00 FD 86 C5"};
    QTest::newRow("trailing garbage")
        << "garbage:3" << QStringList{"接收(校验错误): ", reply + " A5 A5 A5"};
    QTest::newRow("one stray byte") << "stray" << QStringList{"接收(校验错误): ", "FF"};
    // A pause longer than the reply wait: each half is a delivery of its own.
    QTest::newRow("split by more than the reply wait")
        << "split:600"
        << QStringList{"接收(校验错误): ", "01 03 02", "接收(校验错误): ", "00 FD 79 C5"};
    // Within the silence rule the halves are one frame.
    QTest::newRow("split by 90 ms") << "split:90" << QStringList{"接收: ", reply};
    // A correct frame with a good CRC, so it's logged as received; bit 80 in the function code (83
    // for 03) marks it as an exception, and CH1 stays blank.
    QTest::newRow("exception") << "exception:2" << QStringList{"接收: ", "01 83 02 C0 F1"};
}

void tst_frmmain::badDeliveries() {
    QFETCH(QString, fault);
    QFETCH(QStringList, lines);
    SimSerialLibrary& lib = sim();
    SimModule& module = lib.attachModule(1);
    module.setTempCh1(253);
    // A result that counts as true is a failure here, so a fault name the module doesn't accept
    // stops the row instead of letting it run without a fault.
    QVERIFY(!module.faults().apply(fault.toStdString()));
    makeWindow(lib);
    openPort("COM1", 5);
    setField("Slaveaddr=1");
    click(m_window.get(), "Command8");
    const QString before = monitorText(m_window.get());
    // Long enough for the slowest row, where the halves come 600 ms apart and each has its own
    // silence and reply wait.
    m_platform->clock.advance(3000);
    // Both parts are needed: the exception row has the good heading too, but its bytes hold no
    // temperature.
    const bool decoded = lines.first() == "接收: " && lines.last() == "01 03 02 00 FD 79 C5";
    QCOMPARE(control<QLineEdit>(m_window.get(), "CH1")->text(),
             decoded ? QString("25.3") : QString(" "));
    QCOMPARE(monitorText(m_window.get()), before + lines.join('\n') + '\n');
    QVERIFY(m_platform->messages.shown.isEmpty());
}

void tst_frmmain::lateReplyIsDecodedUnderTheNewerKind() {
    SimSerialLibrary& lib = sim();
    SimModule& module = lib.attachModule(1);
    module.setTempCh1(253);
    makeWindow(lib);
    openPort("COM1", 5);
    setField("Slaveaddr=1");
    click(m_window.get(), "Command8");
    while (!m_window->Timer1()->isActive() && m_platform->clock.now() < 1000)
        m_platform->clock.advance(1);
    QVERIFY(m_window->Timer1()->isActive()); // delivered, the reply wait runs
    // Switched off only after the first answer has been delivered, so exactly one reply is left
    // for the tick to deal with.
    module.faults().silent = true;
    click(m_window.get(), "Command2"); // PendingKind 31, no answer this time
    m_platform->clock.advance(2000);
    QCOMPARE(control<QLineEdit>(m_window.get(), "CH1")->text(), QString(" "));
    // The reply carries no register number, and both requests read one register from the same
    // station. It therefore passes as the answer to the newer request, and the temperature appears
    // as the offset.
    QCOMPARE(control<QLineEdit>(m_window.get(), "just1")->text(), QString("25.3"));
    QCOMPARE(monitorText(m_window.get()).count("接收: "), 1);
    QVERIFY(monitorText(m_window.get()).endsWith("接收: \n01 03 02 00 FD 79 C5\n"));
    // The decoded value is kept as it came, before the division by ten: 253 and not 25.3.
    QCOMPARE(m_window->DecodedValue(), 253.0f);
}

void tst_frmmain::floodThenReplyIsHeard() {
    SimSerialLibrary& lib = sim();
    SimModule& module = lib.attachModule(1);
    module.setTempCh1(253);
    makeWindow(lib);
    openPort("COM1", 5);
    setField("Slaveaddr=1");
    // For 5 s the line brings 1 MB/s, fifty times what the channel takes in.
    ByteFrame noise(10000);
    // A repeating pattern over all byte values, cut to the low byte: index 9 gives 279, stored as
    // 23.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i * 31);
    const std::int64_t floodEnd = m_platform->clock.now() + 5000;
    while (m_platform->clock.now() < floodEnd) {
        // 10,000 bytes every 10 ms, so 500 rounds put 5,000,000 bytes on the line.
        lib.inject(1, m_platform->clock.now(), noise);
        m_platform->clock.advance(10);
        // Checked after every step and not only at the end, so that a queue that grows for a while
        // and shrinks again is noticed too.
        QVERIFY(lib.pending(1) <= SerialLibrary::InputQueueBytes);
        QVERIFY(m_window->oComm()->DataLen() <= cComm::ReceiveBufferSize);
    }
    // More than 4 of the 5 million bytes have to be thrown away at the library's queue; this
    // proves that the limit was really under pressure.
    QVERIFY(lib.dropped(1) > 4000000);
    // The flood is shown as it came (what the queues kept); the operator asks again at once.
    while (!monitorText(m_window.get()).contains("接收(校验错误): ") &&
           m_platform->clock.now() < floodEnd + 3000) {
        m_platform->clock.advance(1);
        QVERIFY(lib.pending(1) <= SerialLibrary::InputQueueBytes);
    }
    QVERIFY(monitorText(m_window.get()).contains("接收(校验错误): "));
    // The delivery is exactly one full receive buffer: what the channel can hold at most, whatever
    // the length of the flood.
    QCOMPARE(m_window->ReplyBytes().size(), std::size_t(cComm::ReceiveBufferSize));
    click(m_window.get(), "Command8");
    while (control<QLineEdit>(m_window.get(), "CH1")->text() != "25.3" &&
           m_platform->clock.now() < floodEnd + 3000)
        m_platform->clock.advance(1);
    QCOMPARE(control<QLineEdit>(m_window.get(), "CH1")->text(), QString("25.3"));
    // The limit of two seconds runs from the end of the flood and includes showing the noise, the
    // new request and its answer. The loops above give up later, at three seconds, so a slow run
    // reports its real time here.
    QVERIFY2(m_platform->clock.now() - floodEnd <= 2000,
             qPrintable(QString::number(m_platform->clock.now() - floodEnd)));
    QVERIFY(monitorText(m_window.get()).endsWith("接收: \n01 03 02 00 FD 79 C5\n"));
}

// ---- A port whose device goes away ----

void tst_frmmain::vanishedPortIsReportedAndReopens() {
    SimSerialLibrary& lib = sim();
    SimModule& module = lib.attachModule(1);
    module.setTempCh1(253);
    module.faults().vanishAfter = 1; // the adapter goes once it has answered one request
    lib.attachEmpty(2);
    makeWindow(lib);
    openPort("COM1", 5);
    setField("Slaveaddr=1");
    click(m_window.get(), "Command8");
    m_platform->clock.advance(2000);
    // The answer that came before is still shown; the port is reported once and shows closed.
    QCOMPARE(control<QLineEdit>(m_window.get(), "CH1")->text(), QString("25.3"));
    // The channel goes on for two seconds of virtual time, but the loss is reported once and not
    // at each poll.
    QCOMPARE(monitorText(m_window.get()).count("串口已断开: COM1"), 1);
    QVERIFY(!m_window->oComm()->PortOpen());
    QVERIFY(control<QComboBox>(m_window.get(), "ComboPort")->isEnabled());
    QVERIFY(control<QPushButton>(m_window.get(), "cmdOpenPort")->isEnabled());
    QVERIFY(!control<QPushButton>(m_window.get(), "cmdClosePort")->isEnabled());
    // The loss is told in the monitor only; a message box would hold up an operator who isn't at
    // the screen.
    QVERIFY(m_platform->messages.shown.isEmpty());

    // A request now is as on any closed port.
    const QString before = monitorText(m_window.get());
    click(m_window.get(), "Command9");
    QCOMPARE(m_platform->messages.shown.size(), 1);
    QCOMPARE(m_platform->messages.shown[0].text, QString("串口未打开!"));
    m_platform->clock.advance(2000);
    // Nothing has been added to the log after two more seconds: neither a frame as sent nor a
    // second report of the loss.
    QCOMPARE(monitorText(m_window.get()), before);
    // Gone, it does not open; once it is back, the operator opens it and works on.
    openPort("COM1", 5);
    // The press on open fails as long as the fault is in force, and the window stays in its closed
    // state so that the press can be repeated.
    QVERIFY(!m_window->oComm()->PortOpen());
    // Taking away the fault brings the adapter back and also keeps it from going again after the
    // next answer.
    module.faults().vanishAfter.reset();
    openPort("COM1", 5);
    QVERIFY(m_window->oComm()->PortOpen());
    QVERIFY(!control<QPushButton>(m_window.get(), "cmdOpenPort")->isEnabled());
    click(m_window.get(), "Command8");
    m_platform->clock.advance(2000);
    QCOMPARE(control<QLineEdit>(m_window.get(), "CH1")->text(), QString("25.3"));
    QVERIFY(monitorText(m_window.get()).endsWith("接收: \n01 03 02 00 FD 79 C5\n"));
    // Still one report from the whole test: the failed attempt to open added none.
    QCOMPARE(monitorText(m_window.get()).count("串口已断开"), 1);
}

void tst_frmmain::unwrittenFrameIsNotLogged() {
    FakeSerialLibrary& lib = fake();
    lib.setOpenablePorts({4});
    makeWindow(lib);
    openPort("COM4", 5);
    const QString before = monitorText(m_window.get());
    // Set after the port has been opened, so the loss is first noticed by the write itself and not
    // by the open.
    lib.setResult(SerialRoutine::Write, SerialResult::Gone);
    click(m_window.get(), "Command8");
    // The write failed: the port is reported gone instead of the frame being logged as sent.
    QCOMPARE(monitorText(m_window.get()), before + "串口已断开: COM4\n");
    QVERIFY(!m_window->oComm()->PortOpen());
    // The window has also closed the port in the library; otherwise the dead port would stay taken
    // and couldn't be opened again.
    QVERIFY(!lib.isOpen(4));
    QVERIFY(control<QPushButton>(m_window.get(), "cmdOpenPort")->isEnabled());
    QVERIFY(!control<QPushButton>(m_window.get(), "cmdClosePort")->isEnabled());
    QVERIFY(m_platform->messages.shown.isEmpty());
    click(m_window.get(), "Command12");
    QCOMPARE(m_platform->messages.shown.size(), 1);
    QCOMPARE(m_platform->messages.shown[0].text, QString("串口未打开!"));
    // Counts the one attempt that failed. The second press found the port closed and didn't reach
    // the library.
    QCOMPARE(lib.writes.size(), 1);
    QVERIFY(!monitorText(m_window.get()).contains("发送: "));
}

// ---- Search ----

void tst_frmmain::searchFindsModuleAndReleasesItself() {
    SimSerialLibrary& lib = sim();
    SimModule& module = lib.attachModule(2);
    SimModule::Line line;
    // With the module at 600 bit/s the first try at 300 has to fail, so the search must go on to a
    // second speed on the same port.
    line.speedIndex = 1; // 600 bit/s
    module.setLine(line);
    lib.attachEmpty(3);
    makeWindow(lib);
    click(m_window.get(), "Command8"); // closed port: a message, PendingKind 2
    // The closed port's message has done its work; without clearing it the check for no messages
    // at the end would fail.
    m_platform->messages.shown.clear();
    setField("CH1=c1");
    setField("just1=1");
    setField("fhGPRSaddr=7");
    setField("bt=3");
    // A selection other than the one to be found, COM3 at 9600, so that the change to COM2 at 600
    // afterwards can only come from the search.
    control<QComboBox>(m_window.get(), "ComboPort")->setCurrentIndex(1); // COM3
    control<QComboBox>(m_window.get(), "Combt")->setCurrentIndex(5);
    // The load has already made a search object. Following it with a QPointer shows that the press
    // replaces it and releases the old one.
    QPointer<cAutoComm> first = m_window->oAC();
    const QString before = monitorText(m_window.get());

    click(m_window.get(), "Command1");
    QCOMPARE(fields()["CH1"], QString(" "));
    QCOMPARE(fields()["just1"], QString(" "));
    QCOMPARE(fields()["fhGPRSaddr"], QString(" "));
    // This list isn't emptied like the boxes: it goes to its first entry.
    QCOMPARE(fields()["bt"], QString("0|300"));
    QVERIFY(!control<QPushButton>(m_window.get(), "Command1")->isEnabled());
    // While the search runs the kind is -1, which stands for no request of the window's own; it
    // stays that way after the search until a button sets another.
    QCOMPARE(m_window->PendingKind(), -1);
    QPointer<cAutoComm> search = m_window->oAC();
    QVERIFY(search);
    QVERIFY(search != first);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());

    // Up to 20 seconds of virtual time in steps of 1 ms. The loop ends as soon as the window has
    // let go of the search object, and the check after it tells that from running out of time.
    for (int i = 0; i < 20000 && m_window->oAC(); ++i)
        m_platform->clock.advance(1);
    QVERIFY(!m_window->oAC());
    // Released from inside its own tick: alive until that tick has returned, then gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(search.isNull());

    const auto probes = lib.masterFrames(2);
    QVERIFY(!probes.empty());
    // The probe goes to address 0, which is why the module answers without its station number
    // being known, and reads five registers from 00 00.
    QCOMPARE(hex(probes.front().bytes), QString("00 03 00 00 00 05 84 18"));
    // The line record holds both directions. Only the module's own frames are kept, and there must
    // be one: the probe at the wrong speed got no answer.
    std::vector<SimSerialLibrary::LineFrame> replies;
    for (const auto& f : lib.line())
        if (!f.fromMaster)
            replies.push_back(f);
    QCOMPARE(replies.size(), std::size_t(1));
    // The search counts port numbers from 1 and doesn't go by the list: COM-1, which isn't
    // attached, gets one entry and is left at once, while COM-2 is tried at 300 and then at 600.
    // It stops at the first answer, so COM-3 doesn't appear.
    QCOMPARE(monitorText(m_window.get()), before +
                                              "开始检测: COM-1, 波特率 = 300\n"
                                              "完成检测: COM-1, 波特率 = 300, 通讯超时\n"
                                              "开始检测: COM-2, 波特率 = 300\n"
                                              "完成检测: COM-2, 波特率 = 300, 通讯超时\n"
                                              "开始检测: COM-2, 波特率 = 600\n"
                                              "收到: \n    " +
                                              hex(replies[0].bytes) +
                                              "\n"
                                              "完成检测: COM-2, 波特率 = 600, 通讯正常\n"
                                              "检测完成!\n");
    // The port and speed that were found are now selected in the lists, ready for the operator to
    // press open.
    QCOMPARE(control<QComboBox>(m_window.get(), "ComboPort")->currentText(), QString("COM2"));
    QCOMPARE(control<QComboBox>(m_window.get(), "Combt")->currentText(), QString("600"));
    QVERIFY(control<QPushButton>(m_window.get(), "Command1")->isEnabled());
    QCOMPARE(m_window->PendingKind(), -1);
    QVERIFY(m_platform->messages.shown.isEmpty());
    // The window's reply handling is back once a request sets a kind.
    openPort("COM2", 1);
    click(m_window.get(), "Command8");
    m_platform->clock.advance(2000);
    QCOMPARE(control<QLineEdit>(m_window.get(), "CH1")->text(), QString("25.3"));
}

void tst_frmmain::closingDuringSearchEndsIt() {
    SimSerialLibrary& lib = sim();
    lib.attachEmpty(1);
    makeWindow(lib);
    click(m_window.get(), "Command1");
    // Far enough for the search to hold the port and wait for an answer that the empty port can't
    // give.
    m_platform->clock.advance(700); // inside the first wait at 300 bit/s
    // It's the search that has opened the port, not the operator, and the close has to release it
    // all the same.
    QVERIFY(lib.isOpen(1));
    QPointer<cAutoComm> search = m_window->oAC();
    const QString before = monitorText(m_window.get());
    m_window->close();
    QVERIFY(!lib.isOpen(1));
    QVERIFY(!m_window->oAC());
    // A minute is far longer than the wait that was cut off. A timer of the search still running
    // would tick in this time and add to the log or open a port.
    m_platform->clock.advance(60000);
    QCOMPARE(monitorText(m_window.get()), before);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Even when it's ended in the middle of a wait, the search object must be destroyed and not
    // merely let go by the window.
    QVERIFY(search.isNull());
}

// Supplies main(): it creates the application object and runs the private slots in the order of
// their declaration. The .moc file has to be included below because the Q_OBJECT class is defined
// in a source file and not in a header.
QTEST_MAIN(tst_frmmain)
#include "tst_frmmain.moc"
