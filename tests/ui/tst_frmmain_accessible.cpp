// What a screen reader calls each control of the main window and reads of the monitor pane
// and the lists, through the interfaces Qt hands to assistive technology.
#include "support/fakeseriallibrary.h"
#include "support/testplatform.h"
#include "support/widgets.h"
#include "ui/frmmain.h"
#include "ui/listaccessible.h"
#include "ui/monitorview.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <memory>

namespace {

// Qt reports changes only while assistive technology listens; this says it does, as a screen
// reader's connection to the platform would.
void setListening(bool on) {
    // A platform plugin may offer no accessibility object, and then this quietly does nothing.
    // Callers that depend on the switch check QAccessible::isActive() afterwards, as
    // monitorReportsChanges does.
    if (QPlatformAccessibility* a = QGuiApplicationPrivate::platformIntegration()->accessibility())
        a->setActive(on);
}

// An event Qt raised for assistive technology about the monitor, as a line of text.
QStringList monitorEvents;
// Set only while recordEvent is installed. The handler is a plain function pointer and can carry
// no state of its own, so the widget to follow and the collected lines live at file level.
QObject* watched = nullptr;

// Turns each text event of the watched widget into one line, in order of arrival, so a whole
// exchange can be compared as a single list. The casts rely on type() naming the event's concrete
// class.
void recordEvent(QAccessibleEvent* event) {
    // Other widgets raise events too, for instance the button that is clicked during the
    // recording; they would upset the exact list comparison.
    if (event->object() != watched)
        return;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        monitorEvents << QString("insert %1 %2").arg(e->changePosition()).arg(e->textInserted());
        break;
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        monitorEvents << QString("remove %1 %2").arg(e->changePosition()).arg(e->textRemoved());
        break;
    }
    // Both texts go in through one arg() call, so a place marker that happened to occur in the
    // removed text would not be filled with the inserted one.
    case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        monitorEvents << QString("update %1 %2 -> %3")
                             .arg(e->changePosition())
                             .arg(e->textRemoved(), e->textInserted());
        break;
    }
    case QAccessible::TextCaretMoved:
        monitorEvents << QString("caret %1")
                             .arg(
                                 static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
        break;
    case QAccessible::TextSelectionChanged: {
        auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
        monitorEvents << QString("select %1 %2").arg(e->selectionStart()).arg(e->selectionEnd());
        break;
    }
    // Events other than text, caret and selection changes are dropped, so the expected list need
    // not account for them.
    default:
        break;
    }
}

} // namespace

// All test functions share one window, built once in initTestCase, and changes to it carry over
// from one function to the next. That is why each monitor test first sets the pane's text, and why
// a test that changes a mode, such as read-only, puts it back.
class tst_frmmain_accessible : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void names_data();
    void names();
    void everyFocusableControlHasItsOwnName();
    void monitorReadsAsText();
    void monitorTextAtOffset_data();
    void monitorTextAtOffset();
    void monitorReportsChanges();
    void monitorEditedThroughItsInterface();
    void listsNameThemselvesAndTheirEntry_data();
    void listsNameThemselvesAndTheirEntry();

private:
    // Declared in the order they depend on each other: the serial library takes the platform's
    // clock, and the window takes both. Members are destroyed in reverse, so the window goes first
    // even without cleanupTestCase.
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<FakeSerialLibrary> m_serial;
    std::unique_ptr<frmMain> m_window;
};

void tst_frmmain_accessible::initTestCase() {
    m_platform = std::make_unique<TestPlatform>();
    m_serial = std::make_unique<FakeSerialLibrary>(m_platform->clock);
    m_window = std::make_unique<frmMain>(m_platform->platform, *m_serial);
    m_window->showWindow();
}

// Takes things down in the reverse order of initTestCase, so the window never outlives the
// platform and serial library it was given.
void tst_frmmain_accessible::cleanupTestCase() {
    m_window.reset();
    m_serial.reset();
    m_platform.reset();
}

// The first column is the widget's object name, which names() looks up in the window; the second
// is the exact accessible name expected.
void tst_frmmain_accessible::names_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    // The two temperature boxes share their frame's caption; their names tell them apart.
    QTest::newRow("CH1") << "CH1"
                         << "通道1温度";
    QTest::newRow("CH2") << "CH2"
                         << "通道2温度";
    QTest::newRow("Command8") << "Command8"
                              << "读取通道1温度";
    QTest::newRow("Command9") << "Command9"
                              << "读取通道2温度";
    QTest::newRow("just1") << "just1"
                           << "通道1偏移值";
    QTest::newRow("just2") << "just2"
                           << "通道2偏移值";
    QTest::newRow("Array_type_CH1") << "Array_type_CH1"
                                    << "通道1传感器类型";
    QTest::newRow("Array_type_CH2") << "Array_type_CH2"
                                    << "通道2传感器类型";
    QTest::newRow("Slaveaddr") << "Slaveaddr"
                               << "目标站地址";
    QTest::newRow("fhGPRSaddr") << "fhGPRSaddr"
                                << "模块站地址";
    QTest::newRow("Combt") << "Combt"
                           << "串口波特率";
    QTest::newRow("bt") << "bt"
                        << "模块波特率";
    QTest::newRow("NtcTemp") << "NtcTemp"
                             << "模块温度";
    QTest::newRow("random_ID") << "random_ID"
                               << "硬件随机编号";
    QTest::newRow("Command1") << "Command1"
                              << "自动查找";
    QTest::newRow("txtMonitor") << "txtMonitor"
                                << "通讯监视";
}

// Checks the name twice: as the widget's property and as the interface reports it. For a list
// whose name carries its entry, the expected text is built from whatever entry is current, so the
// result does not depend on which tests ran before. With no entry the joined text would end in a
// space, which trimmed() removes.
void tst_frmmain_accessible::names() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    auto* widget = m_window->findChild<QWidget*>(control);
    QVERIFY(widget);
    QCOMPARE(widget->accessibleName(), name);
    // What assistive technology is handed.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface);
    // A list's name carries its entry after the caption (listsNameThemselvesAndTheirEntry).
    if (auto* list = qobject_cast<QComboBox*>(widget); list && ListAccessible::nameCarriesEntry())
        QCOMPARE(iface->text(QAccessible::Name), (name + ' ' + list->currentText()).trimmed());
    else
        QCOMPARE(iface->text(QAccessible::Name), name);
}

void tst_frmmain_accessible::everyFocusableControlHasItsOwnName() {
    QStringList seen;
    int controls = 0;
    // The search is recursive and takes in hidden widgets too, so controls that are not on display
    // at the moment must have names as well.
    for (QWidget* widget : m_window->findChildren<QWidget*>()) {
        // Named controls of the layout; the inner parts of lists and scroll areas go by them.
        if (widget->focusPolicy() == Qt::NoFocus || widget->objectName().isEmpty() ||
            widget->objectName().startsWith("qt_"))
            continue;
        ++controls;
        const QString name = widget->accessibleName();
        QVERIFY2(!name.isEmpty(), qPrintable(widget->objectName()));
        // Names must be unique over the whole window, not just within a frame: a screen reader's
        // user hears the name without seeing where the control sits.
        QVERIFY2(!seen.contains(name), qPrintable(widget->objectName() + " " + name));
        seen << name;
    }
    // Guards the loop itself: if the filter above skipped too much, the checks would pass without
    // looking at anything. Adding or removing a named, focusable control means changing this
    // number.
    QCOMPARE(controls, 50);
}

void tst_frmmain_accessible::monitorReadsAsText() {
    auto* pane = control<MonitorView>(m_window.get(), "txtMonitor");
    pane->setPlainText("发送: \n01 03 00 28 00 02 44 03\n接收: \n");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pane);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().multiLine);
    QVERIFY(iface->state().editable);
    QCOMPARE(iface->text(QAccessible::Name), QString("通讯监视"));
    QCOMPARE(iface->text(QAccessible::Value), pane->toPlainText());
    QAccessibleTextInterface* text = iface->textInterface();
    QVERIFY(text);
    QVERIFY(iface->editableTextInterface());
    // Offsets count QChars, and a line break is one of them: 5 + 24 + 5 = 34 here.
    QCOMPARE(text->characterCount(), int(pane->toPlainText().size()));
    QCOMPARE(text->text(0, text->characterCount()), pane->toPlainText());
    // The end offset is exclusive. The first line takes offsets 0 to 4, so 5 to 10 is the first
    // five characters of the second.
    QCOMPARE(text->text(5, 10), QString("01 03"));

    // Caret and selection: the pane's, both ways.
    QCOMPARE(text->cursorPosition(), int(pane->caretPosition()));
    QCOMPARE(text->selectionCount(), 0);
    // The first argument is the selection's index. The change is made through the interface and
    // read from the pane, then read back through the interface.
    text->setSelection(0, 5, 10);
    QCOMPARE(pane->selectedText(), QString("01 03"));
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(QPair(start, end), QPair(5, 10));
    QCOMPARE(text->selectionCount(), 1);
    text->removeSelection(0);
    QVERIFY(!pane->hasSelection());
    // Offset 12 falls between the two zeros of the third byte, "00" at 11 and 12, so the caret is
    // tested away from any line or word edge.
    text->setCursorPosition(12);
    QCOMPARE(pane->caretPosition(), 12);
    QCOMPARE(text->cursorPosition(), 12);

    // A character's box lies in the pane, and the point at its centre is that character.
    pane->setFocus();
    // Offset 6 is the "1" of the first "01". The rectangle is in screen coordinates, hence the
    // mapToGlobal below, and offsetAtPoint takes a screen point as well.
    const QRect box = text->characterRect(6);
    QVERIFY(!box.isEmpty());
    QVERIFY(QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size()).contains(box));
    QCOMPARE(text->offsetAtPoint(box.center()), 6);
}

void tst_frmmain_accessible::monitorTextAtOffset_data() {
    QTest::addColumn<int>("offset");
    // The boundary type travels as an int and is cast back in the test function.
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("at");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("before"); // not looked at when null
    QTest::addColumn<QString>("after");

    // "发送: \n" is 0..5, the frame's line 5..29, "接收: \n" 29..34, then the empty last line.
    const int line = int(QAccessible::LineBoundary);
    const QString frame = "01 03 00 28 00 02 44 03\n";
    QTest::newRow("line of the frame") << 10 << line << frame << 5 << "发送: \n"
                                       << "接收: \n";
    // An empty string is not a null one: "" here demands that nothing precedes the first line,
    // whereas QString() in the "word" row skips the comparison.
    QTest::newRow("first line") << 0 << line << "发送: \n" << 0 << "" << frame;
    // Offset 28 is the line break itself, which belongs to the line it ends and not to the one
    // that follows.
    QTest::newRow("line at its break") << 28 << line << frame << 5 << "发送: \n"
                                       << "接收: \n";
    QTest::newRow("last line") << 30 << line << "接收: \n" << 29 << frame << "";
    // Offset 9 is the "3" of the second byte, so the word found must reach back to 8.
    QTest::newRow("word") << 9 << int(QAccessible::WordBoundary) << "03" << 8 << QString()
                          << QString();
    QTest::newRow("character") << 6 << int(QAccessible::CharBoundary) << "1" << 6 << "0"
                               << " ";
    // Chinese at the very start and the text's end: Qt's own word finder loops for ever there.
    QTest::newRow("word at the start") << 0 << int(QAccessible::WordBoundary) << "发送" << 0 << ""
                                       << ": ";
    // Offset 34 equals the character count, one past the last character. The word there is empty,
    // and what comes before it is the final line break at 33.
    QTest::newRow("word at the end") << 34 << int(QAccessible::WordBoundary) << "" << 34 << "\n"
                                     << "";
    // A word never runs across a line break.
    QTest::newRow("word before a break")
        << 27 << int(QAccessible::WordBoundary) << "03" << 26 << " "
        << "\n";
    // Expects the same results as the "line of the frame" row.
    QTest::newRow("sentence is the line")
        << 10 << int(QAccessible::SentenceBoundary) << frame << 5 << "发送: \n"
        << "接收: \n";
}

void tst_frmmain_accessible::monitorTextAtOffset() {
    QFETCH(int, offset);
    QFETCH(int, boundary);
    QFETCH(QString, at);
    QFETCH(int, start);
    QFETCH(QString, before);
    QFETCH(QString, after);
    auto* pane = control<MonitorView>(m_window.get(), "txtMonitor");
    pane->setPlainText("发送: \n01 03 00 28 00 02 44 03\n接收: \n");
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(pane)->textInterface();
    const auto type = QAccessible::TextBoundaryType(boundary);
    // Start values that no valid answer has, so a call that leaves the outputs untouched fails the
    // checks below.
    int from = -1, to = -1;
    const QString found = text->textAtOffset(offset, type, &from, &to);
    // A word may come with the space after it.
    QCOMPARE(type == QAccessible::WordBoundary ? found.trimmed() : found, at);
    QCOMPARE(from, start);
    // Compared untrimmed, so the reported range must cover exactly the returned text, including a
    // trailing space. This and the check of the start must come before the calls below, which
    // overwrite from and to.
    QCOMPARE(text->text(from, to), found);
    if (!before.isNull())
        QCOMPARE(text->textBeforeOffset(offset, type, &from, &to), before);
    if (!after.isNull())
        QCOMPARE(text->textAfterOffset(offset, type, &from, &to), after);
}

// What a screen reader hears as frames come: the inserted text at its place, and the caret
// at the end; CLR replaces the whole text.
void tst_frmmain_accessible::monitorReportsChanges() {
    auto* pane = control<MonitorView>(m_window.get(), "txtMonitor");
    // Set before the handler is installed, so this change is not recorded. It leaves two
    // characters, which puts the appended text at offset 2.
    pane->setPlainText("a\n");
    setListening(true);
    QVERIFY(QAccessible::isActive());
    watched = pane;
    monitorEvents.clear();
    // Installed only after the check that accessibility is active, because a failed QVERIFY leaves
    // the function at once and would leave the handler in place.
    const auto previous = QAccessible::installUpdateHandler(recordEvent);
    pane->appendLine("发送: \r\n01 03");
    pane->setSelection(0, 1);
    click(m_window.get(), "Command23"); // CLR
    // The handler, the watched pointer and the listening state are all put back before the
    // comparison, since a failing QCOMPARE returns immediately and later tests would run with them
    // still set.
    QAccessible::installUpdateHandler(previous);
    watched = nullptr;
    setListening(false);
    // The carriage return is gone and a line break has been added, so 5 + 6 = 11 characters go in
    // at 2 and the caret lands on 13. CLR arrives as one update from offset 0 whose new text is a
    // single space, followed by the caret at 0.
    QCOMPARE(monitorEvents, (QStringList{"insert 2 发送: \n01 03\n", "caret 13", "select 0 1",
                                         "update 0 a\n发送: \n01 03\n ->  ", "caret 0"}));
}

void tst_frmmain_accessible::monitorEditedThroughItsInterface() {
    auto* pane = control<MonitorView>(m_window.get(), "txtMonitor");
    pane->setPlainText("01 03\n");
    QAccessibleEditableTextInterface* edit =
        QAccessible::queryAccessibleInterface(pane)->editableTextInterface();
    QVERIFY(edit);
    // The \r\n must arrive as a single \n, so the insertion is 5 characters long and "01" moves to
    // offsets 5 to 7, the range replaced next.
    edit->insertText(0, "接收: \r\n");
    QCOMPARE(pane->toPlainText(), QString("接收: \n01 03\n"));
    edit->replaceText(5, 7, "02");
    QCOMPARE(pane->toPlainText(), QString("接收: \n02 03\n"));
    edit->deleteText(0, 5);
    QCOMPARE(pane->toPlainText(), QString("02 03\n"));
    pane->setReadOnly(true);
    QVERIFY(QAccessible::queryAccessibleInterface(pane)->state().readOnly);
    // The same call that removed five characters above must now change nothing: read-only holds
    // for edits through the interface too.
    edit->deleteText(0, 5);
    QCOMPARE(pane->toPlainText(), QString("02 03\n"));
    // The pane is shared with the other tests, which expect it to be editable.
    pane->setReadOnly(false);
}

void tst_frmmain_accessible::listsNameThemselvesAndTheirEntry_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    // The index to select, with -1 for no entry; the value column is the text expected at that
    // index. The rows therefore also pin the order of the entries, such as 9600 at index 5 of
    // Combt.
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("value");
    QTest::newRow("ComboPort") << "ComboPort"
                               << "串口" << 0 << "COM1";
    QTest::newRow("Combt") << "Combt"
                           << "串口波特率" << 5 << "9600";
    QTest::newRow("Parity") << "Parity"
                            << "串口校验" << 1 << "Odd";
    QTest::newRow("bt") << "bt"
                        << "模块波特率" << 7 << "38400";
    QTest::newRow("bt without an entry") << "bt"
                                         << "模块波特率" << -1 << "";
    QTest::newRow("editable Array_type_CH1") << "Array_type_CH1"
                                             << "通道1传感器类型" << 2 << "R";
}

void tst_frmmain_accessible::listsNameThemselvesAndTheirEntry() {
    QFETCH(QString, control);
    QFETCH(QString, caption);
    QFETCH(int, entry);
    QFETCH(QString, value);
    // The leading :: is needed because the fetched QString named control hides the helper function
    // of the same name.
    auto* list = ::control<QComboBox>(m_window.get(), control);
    list->setCurrentIndex(entry);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::ComboBox);
    QCOMPARE(iface->text(QAccessible::Value), value);
    // Linux's bridge passes no value text on: there the name carries the entry, and the
    // entry's position is the numeric value whose change it announces.
    if (ListAccessible::nameCarriesEntry()) {
        // With an entry the name reads like "串口波特率 9600"; without one it is the caption alone,
        // with no trailing space.
        QCOMPARE(iface->text(QAccessible::Name), value.isEmpty() ? caption : caption + ' ' + value);
        QAccessibleValueInterface* numeric = iface->valueInterface();
        QVERIFY(numeric);
        // The numeric value is the index, not the number shown: 5 for 9600, and -1 when nothing is
        // selected.
        QCOMPARE(numeric->currentValue().toInt(), entry);
        QCOMPARE(numeric->maximumValue().toInt(), list->count() - 1);
    } else {
        QCOMPARE(iface->text(QAccessible::Name), caption);
        QVERIFY(!iface->valueInterface());
    }
    // The entries that drop down are its first child.
    QVERIFY(iface->childCount() >= 1);
    // Compared by the object behind the interface, cast so that both sides are QObject pointers.
    QCOMPARE(iface->child(0)->object(), static_cast<QObject*>(list->view()));
    QCOMPARE(iface->indexOfChild(iface->child(0)), 0);
}

// Creates the QApplication that the widgets need and runs the private slots. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_frmmain_accessible)
#include "tst_frmmain_accessible.moc"
