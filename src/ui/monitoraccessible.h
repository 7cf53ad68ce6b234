#pragma once

#include <QAccessibleWidget>

#include <utility>

class MonitorView;

// What assistive technology reads of the monitor pane: an editable text of several lines, as
// Qt offers a plain text box, with its text, caret, selection, the text at an offset by
// character, word or line, character boxes, and editing unless the pane is read-only.
class MonitorAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit MonitorAccessible(MonitorView* view);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    MonitorView* view() const;
    // The piece [start, end) of the text at `offset` for a boundary: a character (a surrogate
    // pair whole), a word or a run of other characters within its line, a line with its line
    // break as a screen reader expects (also for sentences and paragraphs), or all the text.
    // At the text's end, the empty piece there.
    std::pair<qsizetype, qsizetype> pieceAt(qsizetype offset,
                                            QAccessible::TextBoundaryType boundary) const;
    QString piece(std::pair<qsizetype, qsizetype> range, int* startOffset, int* endOffset) const;
};
