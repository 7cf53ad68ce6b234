// The monitor pane as a text box: appending lines, the line index after edits, the caret and
// selections by keyboard and mouse, copy and paste through the clipboard, typing, Tab, and the
// scroll bar that follows the last line, with lines wrapped at the pane's width.

#include "ui/monitorview.h"
#include "ui/songfont.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <memory>

class tst_MonitorView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void appendedLines_data();
    void appendedLines();
    void lineIndexFollowsEdits_data();
    void lineIndexFollowsEdits();
    void selectAllAndCopy();
    void mouseSelection();
    void typing_data();
    void typing();
    void tabMovesFocusOrTypes();
    void followsTheLastLine();
    void longLinesWrap();

private:
    // The index as lines, to compare with the text split at its line breaks.
    QStringList indexedLines() const {
        QStringList lines;
        for (qsizetype i = 0; i < view->lineCount(); ++i)
            lines << view->lineText(i);
        return lines;
    }
    void verifyIndex() const { QCOMPARE(indexedLines(), view->toPlainText().split('\n')); }
    QPoint pointOfLine(int row) const {
        const int height = view->fontMetrics().height();
        return QPoint(6, 4 + row * height + height / 2);
    }

    std::unique_ptr<QWidget> window;
    MonitorView* view = nullptr;
};

void tst_MonitorView::init() {
    installSongFontSubstitution();
    window = std::make_unique<QWidget>();
    window->resize(700, 140);
    view = new MonitorView(window.get());
    view->setFont(songFont(9));
    view->setGeometry(16, 16, 682, 107);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    view->setFocus();
}

void tst_MonitorView::cleanup() {
    window.reset();
    view = nullptr;
}

void tst_MonitorView::appendedLines_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("appended");
    QTest::addColumn<QString>("text");

    QTest::newRow("start text, a sent frame")
        << "本软件不支持43000波特率\n自动查找功能只能接一个设备\n"
        << QStringList{"发送: \r\n01 03 00 28 00 01 04 02"}
        << "本软件不支持43000波特率\n自动查找功能只能接一个设备\n发送: \n01 03 00 28 00 01 04 02\n";
    QTest::newRow("after CLR: the space stays first")
        << " " << QStringList{"检测完成!"} << " 检测完成!\n";
    QTest::newRow("lone CR and separators break lines")
        << "" << QStringList{"a\rb", QString("c") + QChar::LineSeparator + "d"} << "a\nb\nc\nd\n";
    QTest::newRow("CR LF CR LF is two breaks") << "" << QStringList{"x\r\n\r\ny"} << "x\n\ny\n";
    QTest::newRow("empty line") << "" << QStringList{""} << "\n";
}

void tst_MonitorView::appendedLines() {
    QFETCH(QString, start);
    QFETCH(QStringList, appended);
    QFETCH(QString, text);

    view->setPlainText(start);
    QCOMPARE(view->caretPosition(), 0);
    view->setSelection(0, 1);
    int changes = 0;
    connect(view, &MonitorView::textChanged, this, [&] { ++changes; });
    for (const QString& line : appended)
        view->appendLine(line);
    QCOMPARE(view->toPlainText(), text);
    QCOMPARE(view->property("plainText").toString(), text);
    QCOMPARE(changes, appended.size());
    // The caret follows the last line and the selection is gone.
    QCOMPARE(view->caretPosition(), text.size());
    QVERIFY(!view->hasSelection());
    verifyIndex();
}

void tst_MonitorView::lineIndexFollowsEdits_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("typed");

    // On "ab\ncd\nef\n": a selection [from, to) replaced by typed text (or removed).
    QTest::newRow("break typed inside a line") << 1 << 1 << "\n";
    QTest::newRow("two lines joined") << 1 << 7 << "";
    QTest::newRow("everything replaced") << 0 << 9 << "x\ny";
    QTest::newRow("line break removed") << 2 << 3 << "";
    QTest::newRow("lines pasted at the start") << 0 << 0 << "1\n2\n";
}

void tst_MonitorView::lineIndexFollowsEdits() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, typed);

    view->setPlainText("ab\ncd\nef\n");
    view->setSelection(from, to);
    if (typed.isEmpty()) {
        QTest::keyClick(view, Qt::Key_Delete);
    } else {
        QApplication::clipboard()->setText(typed);
        QTest::keySequence(view, QKeySequence::Paste);
    }
    QString expected = "ab\ncd\nef\n";
    expected.replace(from, to - from, typed);
    QCOMPARE(view->toPlainText(), expected);
    QCOMPARE(view->caretPosition(), from + typed.size());
    verifyIndex();
    // Appending after an edit goes on from the edited text.
    view->appendLine("接收: \r\n01 03 02 00 FD 79 C5");
    QCOMPARE(view->toPlainText(), expected + "接收: \n01 03 02 00 FD 79 C5\n");
    verifyIndex();
}

void tst_MonitorView::selectAllAndCopy() {
    view->setPlainText(" ");
    view->appendLine("发送: \r\n01 03 00 28 00 01 04 02");
    QApplication::clipboard()->clear();
    QTest::keySequence(view, QKeySequence::SelectAll);
    QCOMPARE(view->selectionStart(), 0);
    QCOMPARE(view->selectionEnd(), view->toPlainText().size());
    QTest::keySequence(view, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QString(" 发送: \n01 03 00 28 00 01 04 02\n"));
    // Shift+Home from the end of a line selects that line.
    view->setSelection(0, 0);
    QTest::keySequence(view, QKeySequence::MoveToEndOfDocument);
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_End);
    QTest::keyClick(view, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(view->selectedText(), QString("01 03 00 28 00 01 04 02"));
}

void tst_MonitorView::mouseSelection() {
    view->setPlainText("01 03 00 28\n0A 0B 0C\n");
    QWidget* surface = view->viewport();
    // A press on the second line puts the caret there; a drag to the first selects back.
    QTest::mousePress(surface, Qt::LeftButton, {}, pointOfLine(1) + QPoint(200, 0));
    QCOMPARE(view->caretPosition(), view->toPlainText().indexOf('\n', 0) + 1 + 8);
    QMouseEvent move(QEvent::MouseMove, QPointF(pointOfLine(0) - QPoint(10, 0)),
                     surface->mapToGlobal(QPointF(pointOfLine(0) - QPoint(10, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, pointOfLine(0) - QPoint(10, 0));
    QCOMPARE(view->selectedText(), QString("01 03 00 28\n0A 0B 0C"));
    // A double click selects the word under it.
    QTest::mouseDClick(surface, Qt::LeftButton, {}, pointOfLine(0) + QPoint(2, 0));
    QCOMPARE(view->selectedText(), QString("01"));
}

void tst_MonitorView::typing_data() {
    QTest::addColumn<QString>("keys"); // letters typed; '<' Backspace, '>' Delete, '|' Enter
    QTest::addColumn<QString>("text");

    QTest::newRow("letters at the end") << "ab"
                                        << "x\nab";
    QTest::newRow("backspace") << "ab<"
                               << "x\na";
    QTest::newRow("enter") << "a|b"
                           << "x\na\nb";
    QTest::newRow("backspace across a line break") << "<<"
                                                   << "";
    QTest::newRow("delete at the end does nothing") << "a>"
                                                    << "x\na";
}

void tst_MonitorView::typing() {
    QFETCH(QString, keys);
    QFETCH(QString, text);

    view->setPlainText("x\n");
    QTest::keySequence(view, QKeySequence::MoveToEndOfDocument);
    for (const QChar key : keys) {
        if (key == '<')
            QTest::keyClick(view, Qt::Key_Backspace);
        else if (key == '>')
            QTest::keyClick(view, Qt::Key_Delete);
        else if (key == '|')
            QTest::keyClick(view, Qt::Key_Return);
        else
            QTest::keyClicks(view, QString(key));
    }
    QCOMPARE(view->toPlainText(), text);
    verifyIndex();
    // A read-only box takes no typing.
    view->setReadOnly(true);
    QTest::keyClicks(view, "zz");
    QCOMPARE(view->toPlainText(), text);
}

void tst_MonitorView::tabMovesFocusOrTypes() {
    auto* other = new QLineEdit(window.get());
    other->show();
    view->setPlainText("a");
    view->setFocus();
    view->setTabChangesFocus(true);
    QTest::keyClick(view, Qt::Key_Tab);
    QCOMPARE(view->toPlainText(), QString("a"));
    QCOMPARE(QApplication::focusWidget(), other);
    view->setFocus();
    view->setTabChangesFocus(false);
    QTest::keySequence(view, QKeySequence::MoveToEndOfDocument);
    QTest::keyClick(view, Qt::Key_Tab);
    QCOMPARE(view->toPlainText(), QString("a\t"));
    QCOMPARE(QApplication::focusWidget(), view);
}

void tst_MonitorView::followsTheLastLine() {
    view->setPlainText(" ");
    QScrollBar* bar = view->verticalScrollBar();
    QCOMPARE(bar->maximum(), 0);
    for (int i = 0; i < 500; ++i) {
        view->appendLine(
            QString("发送: \r\n01 03 00 28 00 01 04 %1").arg(i % 100, 2, 10, QChar('0')));
        QCOMPARE(bar->value(), bar->maximum());
    }
    // 1001 rows; a few fit the pane.
    QVERIFY(bar->maximum() > 990);
    QVERIFY(bar->maximum() < 1001);
    // The last line is drawn: the pane's bottom half is not blank.
    QCoreApplication::processEvents();
    const QImage shown = view->viewport()->grab().toImage();
    const QRgb background = shown.pixel(shown.width() - 2, 1);
    bool inked = false;
    for (int y = shown.height() / 2; y < shown.height() && !inked; ++y)
        for (int x = 0; x < shown.width() / 2 && !inked; ++x)
            inked = shown.pixel(x, y) != background;
    QVERIFY(inked);
    // Going to the start scrolls to the top; CLR's text leaves one row.
    QTest::keySequence(view, QKeySequence::MoveToStartOfDocument);
    QCOMPARE(bar->value(), 0);
    view->setPlainText(" ");
    QCOMPARE(bar->maximum(), 0);
}

void tst_MonitorView::longLinesWrap() {
    view->setPlainText("");
    QScrollBar* bar = view->verticalScrollBar();
    QString hex;
    for (int i = 0; i < 1000; ++i)
        hex += "FF ";
    view->appendLine(hex.trimmed());
    // One line of 2,999 characters takes many rows at 682 pixels; every row can be reached.
    QVERIFY(bar->maximum() > 20);
    QCOMPARE(view->lineCount(), 2);
    view->setSelection(0, 0);
    QCOMPARE(bar->value(), 0);
    QTest::keySequence(view, QKeySequence::MoveToNextLine);
    QVERIFY(view->caretPosition() > 100); // the next row of the same line
    QVERIFY(view->caretPosition() < hex.size());
}

QTEST_MAIN(tst_MonitorView)
#include "tst_monitorview.moc"
