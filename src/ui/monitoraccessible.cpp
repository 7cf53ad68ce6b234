#include "ui/monitoraccessible.h"

#include "ui/monitorview.h"

#include <algorithm>

MonitorAccessible::MonitorAccessible(MonitorView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

MonitorView* MonitorAccessible::view() const {
    return static_cast<MonitorView*>(widget());
}

QAccessible::State MonitorAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.multiLine = true;
    s.selectableText = true;
    s.editable = !view()->isReadOnly();
    s.readOnly = view()->isReadOnly();
    return s;
}

QString MonitorAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return view()->toPlainText();
    return QAccessibleWidget::text(t);
}

void* MonitorAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

void MonitorAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !view()->hasSelection())
        return;
    *startOffset = int(view()->selectionStart());
    *endOffset = int(view()->selectionEnd());
}

int MonitorAccessible::selectionCount() const {
    return view()->hasSelection() ? 1 : 0;
}

// One selection at most, as in a text box: adding one replaces it.
void MonitorAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void MonitorAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        view()->setSelection(view()->caretPosition(), view()->caretPosition());
}

void MonitorAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        view()->setSelection(startOffset, endOffset);
}

int MonitorAccessible::cursorPosition() const {
    return int(view()->caretPosition());
}

void MonitorAccessible::setCursorPosition(int position) {
    view()->setSelection(position, position);
}

QString MonitorAccessible::text(int startOffset, int endOffset) const {
    const QString& all = view()->toPlainText();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, all.size());
    const qsizetype to = std::clamp<qsizetype>(endOffset, from, all.size());
    return all.mid(from, to - from);
}

int MonitorAccessible::characterCount() const {
    return int(view()->toPlainText().size());
}

// Every boundary is found here, on the pane's own text and line index; none is left to Qt's
// text boundary finder, which in Qt 6.4 loops for ever on some words (a text that starts with
// Chinese, a letter at the very end) and runs words across line breaks.
std::pair<qsizetype, qsizetype>
MonitorAccessible::pieceAt(qsizetype offset, QAccessible::TextBoundaryType boundary) const {
    const QString& all = view()->toPlainText();
    const qsizetype size = all.size();
    const qsizetype at = std::clamp<qsizetype>(offset, 0, size);
    switch (boundary) {
    case QAccessible::NoBoundary:
        return {0, size};
    case QAccessible::LineBoundary:
    case QAccessible::SentenceBoundary:
    case QAccessible::ParagraphBoundary: {
        const qsizetype line = view()->lineOf(at);
        return {view()->lineStart(line), std::min(view()->lineEnd(line) + 1, size)};
    }
    case QAccessible::CharBoundary:
        if (at == size)
            return {at, at};
        if (all.at(at).isLowSurrogate() && at > 0 && all.at(at - 1).isHighSurrogate())
            return {at - 1, at + 1};
        if (all.at(at).isHighSurrogate() && at + 1 < size && all.at(at + 1).isLowSurrogate())
            return {at, at + 2};
        return {at, at + 1};
    case QAccessible::WordBoundary: {
        if (at == size)
            return {at, at};
        if (all.at(at) == QLatin1Char('\n'))
            return {at, at + 1};
        // A word, or the run of spaces and signs around the offset; neither crosses a line.
        const bool word = MonitorView::isWordChar(all.at(at));
        const auto same = [&](QChar c) {
            return c != QLatin1Char('\n') && MonitorView::isWordChar(c) == word;
        };
        qsizetype start = at, end = at + 1;
        while (start > 0 && same(all.at(start - 1)))
            --start;
        while (end < size && same(all.at(end)))
            ++end;
        return {start, end};
    }
    }
    return {at, at};
}

QString MonitorAccessible::piece(std::pair<qsizetype, qsizetype> range, int* startOffset,
                                 int* endOffset) const {
    *startOffset = int(range.first);
    *endOffset = int(range.second);
    return text(*startOffset, *endOffset);
}

QString MonitorAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int* startOffset, int* endOffset) const {
    return piece(pieceAt(offset, boundaryType), startOffset, endOffset);
}

QString MonitorAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const {
    const auto at = pieceAt(offset, boundaryType);
    if (at.first == 0) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    return piece(pieceAt(at.first - 1, boundaryType), startOffset, endOffset);
}

QString MonitorAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int* startOffset, int* endOffset) const {
    const auto at = pieceAt(offset, boundaryType);
    if (at.second >= characterCount() || at.second == at.first) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    return piece(pieceAt(at.second, boundaryType), startOffset, endOffset);
}

QRect MonitorAccessible::characterRect(int offset) const {
    const QRect box = view()->characterRect(offset);
    if (box.isNull())
        return box;
    return QRect(view()->mapToGlobal(box.topLeft()), box.size());
}

int MonitorAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = view()->mapFromGlobal(point);
    if (!view()->rect().contains(local))
        return -1;
    return int(view()->positionAtPoint(local));
}

void MonitorAccessible::scrollToSubstring(int startIndex, int endIndex) {
    view()->ensureVisible(endIndex);
    view()->ensureVisible(startIndex);
}

QString MonitorAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // One run of plain text: no attributes anywhere.
    *startOffset = offset < 0 || offset > characterCount() ? -1 : 0;
    *endOffset = *startOffset < 0 ? -1 : characterCount();
    return QString();
}

void MonitorAccessible::deleteText(int startOffset, int endOffset) {
    view()->replaceRange(startOffset, endOffset, QString());
}

void MonitorAccessible::insertText(int offset, const QString& text) {
    view()->replaceRange(offset, offset, text);
}

void MonitorAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    view()->replaceRange(startOffset, endOffset, text);
}
