#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>

class QTextLayout;

// The monitor pane: a text box of several lines with a vertical scroll bar that logs frames.
// It keeps its text as one string with an index of where each line starts and how many rows
// it wraps to, and lays out only the lines it shows, so a logged request costs little more
// than its text however long the log grows. No undo history is kept.
//
// It behaves as a plain text box: the caret, selections by mouse and keyboard, select all,
// copy, cut and paste, typing, lines wrapped at the pane's width, the context menu's edit
// actions; Tab moves the focus on when tabChangesFocus is set.
//
// Assistive technology reads it as an editable text (MonitorAccessible): every change of the
// text and every move of the caret is reported, so that a screen reader follows new frames.
class MonitorView : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText NOTIFY textChanged USER true)
    Q_PROPERTY(bool tabChangesFocus READ tabChangesFocus WRITE setTabChangesFocus)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
public:
    explicit MonitorView(QWidget* parent = nullptr);
    ~MonitorView() override;

    // The text, its lines ended by "\n".
    const QString& toPlainText() const { return m_text; }
    // Replaces the text; the caret goes to its start.
    void setPlainText(const QString& text);
    // Appends `text` (CR LF or CR inside it breaks lines) and a line break, then puts the
    // caret at the end so that the pane shows the last line.
    void appendLine(const QString& text);

    // Lines as the index holds them: the text split at "\n" (the last one empty after a
    // final line break).
    qsizetype lineCount() const { return m_lineStarts.size(); }
    QString lineText(qsizetype line) const;

    qsizetype caretPosition() const { return m_caret; }
    qsizetype selectionStart() const { return std::min(m_anchor, m_caret); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_caret); }
    bool hasSelection() const { return m_anchor != m_caret; }
    QString selectedText() const;
    // Selects [anchor, caret) in either direction; positions are clamped to the text.
    void setSelection(qsizetype anchor, qsizetype caret);
    // Replaces [from, to) by `text` (line breaks as typed) and puts the caret after it; nothing
    // when read-only. Positions are clamped to the text.
    void replaceRange(qsizetype from, qsizetype to, const QString& text);

    // What a word is made of, for double-clicks, Ctrl+arrows and assistive technology.
    static bool isWordChar(QChar c);
    // The line that holds `position`, and where it starts and ends (before its "\n").
    qsizetype lineOf(qsizetype position) const;
    qsizetype lineStart(qsizetype line) const { return m_lineStarts[line]; }
    qsizetype lineEnd(qsizetype line) const;
    // The box of the character at `position` in the pane's coordinates; empty when it is out
    // of view. The text position under a point of the pane.
    QRect characterRect(qsizetype position) const;
    qsizetype positionAtPoint(const QPoint& point) const;
    // Scrolls so that `position` is in view.
    void ensureVisible(qsizetype position);

    bool tabChangesFocus() const { return m_tabChangesFocus; }
    void setTabChangesFocus(bool on) { m_tabChangesFocus = on; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on);

public slots:
    void selectAll();
    void copy() const;
    void cut();
    void paste();

signals:
    void textChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Replaces [from, to) by `with` and keeps the line and row index in step.
    void replace(qsizetype from, qsizetype to, const QString& with);
    // Typed or pasted text in place of the selection.
    void insertText(const QString& text);
    void removeSelection();

    // The top of `row` in the viewport, when it lies between the first row shown and the
    // viewport's bottom.
    std::optional<qreal> rowTop(qint64 row) const;
    qsizetype lineOfRow(qint64 row) const;
    qint64 totalRows() const { return m_totalRows; }
    qint64 rowsEnd(qsizetype line) const; // rows up to the end of `line`
    QTextLayout* layoutOf(qsizetype line) const;
    int rowCountOf(qsizetype line) const;
    void forgetLayoutsFrom(qsizetype line) const;
    void relayoutAll();
    qreal wrapWidth() const;

    // The first row that shows `row` as the last one fully in view.
    qint64 firstRowShowingAtBottom(qint64 row) const;
    void updateScrollRange();
    void scrollToEnd();
    void ensureCaretVisible();
    // The caret's row, counted over the whole text.
    qint64 rowOf(qsizetype position) const;
    // The text position under a point of the viewport.
    qsizetype positionAt(const QPoint& point) const;
    QRect caretRect() const;
    QRect rectAt(qsizetype position, int width) const;
    // Tells assistive technology where the caret and the selection are now.
    void reportCaret();

    void moveCaret(qsizetype position, bool keepAnchor);
    void selectionChanged();
    void restartBlink();
    qsizetype wordStart(qsizetype position) const;
    qsizetype wordEnd(qsizetype position) const;

    QString m_text;
    QList<qsizetype> m_lineStarts; // where each line starts in m_text
    // Rows of all lines before each line at the wrap width (at most INT_MAX: more rows than
    // that would need more text than the memory holds).
    QList<qint32> m_rowsBefore;
    qint64 m_totalRows = 1;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    bool m_tabChangesFocus = false;
    bool m_readOnly = false;
    bool m_caretShown = false;
    bool m_selecting = false;
    QBasicTimer m_blink;
    // Layouts of lines shown or measured lately; dropped when a line changes or the wrap
    // width or font does, and all at once when there are many.
    mutable std::unordered_map<qsizetype, std::unique_ptr<QTextLayout>> m_layouts;
};
