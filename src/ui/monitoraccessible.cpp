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

QString MonitorAccessible::lineAt(int offset, int* startOffset, int* endOffset) const {
    const qsizetype size = view()->toPlainText().size();
    const qsizetype at = std::clamp<qsizetype>(offset, 0, size);
    const qsizetype line = view()->lineOf(at);
    const qsizetype start = view()->lineStart(line);
    const qsizetype end = std::min(view()->lineEnd(line) + 1, size);
    *startOffset = int(start);
    *endOffset = int(end);
    return text(int(start), int(end));
}

// Lines come from the pane's own line index: asking for one line of a long log costs that
// line, not the whole text. Other boundaries take Qt's rules on the text.
QString MonitorAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int* startOffset, int* endOffset) const {
    if (boundaryType == QAccessible::LineBoundary)
        return lineAt(offset, startOffset, endOffset);
    return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
}

QString MonitorAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const {
    if (boundaryType == QAccessible::LineBoundary) {
        int start = 0, end = 0;
        lineAt(offset, &start, &end);
        if (start == 0) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return lineAt(start - 1, startOffset, endOffset);
    }
    return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
}

QString MonitorAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int* startOffset, int* endOffset) const {
    if (boundaryType == QAccessible::LineBoundary) {
        int start = 0, end = 0;
        lineAt(offset, &start, &end);
        if (end >= characterCount() || end == start) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return lineAt(end, startOffset, endOffset);
    }
    return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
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
