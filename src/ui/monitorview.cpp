/*
 * Holds one long string and shows it as wrapped lines, with a caret, a selection and a vertical
 * scroll bar that counts wrapped rows, not pixels. Typing, pasting, deleting and appending end in
 * replace(), which patches the string, the line starts and the row counts together; a whole new
 * text or a change of width or font goes through relayoutAll(), which measures the lines again.
 * Painting, hit-testing and caret geometry start at the scroll bar's row, find its line by binary
 * search and walk down through layouts cached by line number. Row counts come from those same
 * layouts, so they hold just for the present wrap width and font. The index must match the text
 * before the caret is scrolled into view, since that step reads rows.
 */
#include "ui/monitorview.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr qreal Margin = 4;             // around the text, as a text document keeps it
constexpr qreal TabStopDistance = 80;   // pixels, as a plain text box sets them
constexpr std::size_t KeptLayouts = 64; // lines whose layout is kept for painting

// Line breaks as a text box takes them: CR LF is one break, CR and the Unicode line and
// paragraph separators are breaks of their own.
QString withLineFeeds(QString text, bool crLfIsOneBreak) {
    // This has to run before the loop below, which would turn the CR into a break of its own:
    // "a\r\nb" becomes "a\nb" with the flag set and "a\n\nb" without it.
    if (crLfIsOneBreak)
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Each replacement is one character for one, so the length stays the same.
    for (QChar& c : text)
        if (c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char('\n');
    return text;
}

// The log grows into room reserved in steps of at least 32 MiB. The system maps so large a
// block only as it is written, so the room costs no memory until used, and growing it never
// copies the log: growth by a smaller step would copy it each time and leave the old copy in
// the heap, which after a CLR hands out blocks up to that size from the heap.
constexpr qsizetype ReserveStepBytes = qsizetype(32) << 20;

// Does nothing while the free room suffices. Otherwise capacity grows by 32 MiB worth of items
// plus one: for two-byte characters that is 33554432 / 2 + 1 = 16777217 more.
template <typename Container> void reserveFor(Container& c, qsizetype more) {
    if (c.capacity() - c.size() >= more)
        return;
    using Item = typename Container::value_type;
    const qsizetype step = ReserveStepBytes / qsizetype(sizeof(Item)) + 1;
    // The first argument covers a single addition that is larger than the step.
    c.reserve(std::max(c.size() + more, c.capacity() + step));
}

// Rows are counted in 64 bits but stored per line in 32, so a larger count stays at the 32-bit
// maximum instead of wrapping to a negative number, which would upset the binary search in
// lineOfRow().
qint32 clampedRows(qint64 rows) {
    return qint32(std::min<qint64>(rows, std::numeric_limits<qint32>::max()));
}

} // namespace

MonitorView::MonitorView(QWidget* parent) : QAbstractScrollArea(parent) {
    // Even an empty text has one line, starting at 0 with no rows before it, in step with
    // m_totalRows starting at 1. The lookups index these lists without checking that they hold an
    // entry.
    m_lineStarts.append(0);
    m_rowsBefore.append(0);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // lines wrap at the pane's width
    // The bar's value is the number of the row at the top of the viewport, so one step is one
    // wrapped row.
    verticalScrollBar()->setSingleStep(1);
}

MonitorView::~MonitorView() = default;

// ---- Text and its index ----

void MonitorView::setPlainText(const QString& text) {
    // With false, CR LF counts here as two breaks, while appendLine(), paste() and replaceRange()
    // take it as one. The old text is kept for the accessibility event below.
    const QString old = std::exchange(m_text, withLineFeeds(text, false));
    m_lineStarts.clear();
    m_lineStarts.append(0);
    // A line starts after each "\n": "a\nb\n" gives the starts 0, 2 and 4, the last one for an
    // empty line at the end.
    for (qsizetype i = 0; i < m_text.size(); ++i)
        if (m_text.at(i) == QLatin1Char('\n'))
            m_lineStarts.append(i + 1);
    // The old positions may lie past the end of the new text, so both are reset before anything
    // reads them.
    m_anchor = m_caret = 0;
    // Needs the finished line starts, as it sizes the row index by them. It also drops the cached
    // layouts, which still hold the old lines under the same numbers.
    relayoutAll();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent changed(this, 0, old, m_text);
        QAccessible::updateAccessibility(&changed);
    }
    reportCaret();
    emit textChanged();
}

void MonitorView::appendLine(const QString& text) {
    // Calls replace() directly and not insertText(), so the log grows even when the box is
    // read-only. If the text does not end in a break, the new text continues its last line: "ab"
    // and then "c" gives "abc\n".
    replace(m_text.size(), m_text.size(), withLineFeeds(text, true) + QLatin1Char('\n'));
    // Also ends any selection, because anchor and caret meet at the end.
    m_anchor = m_caret = m_text.size();
    // replace() has already updated the bar's range, so its maximum takes the new rows into
    // account.
    scrollToEnd();
    viewport()->update();
    restartBlink();
    reportCaret();
    emit textChanged();
}

QString MonitorView::lineText(qsizetype line) const {
    if (line < 0 || line >= lineCount())
        return QString();
    return m_text.mid(lineStart(line), lineEnd(line) - lineStart(line));
}

qsizetype MonitorView::lineEnd(qsizetype line) const {
    return line + 1 < lineCount() ? m_lineStarts[line + 1] - 1 : m_text.size();
}

qsizetype MonitorView::lineOf(qsizetype position) const {
    const auto after = std::upper_bound(m_lineStarts.cbegin(), m_lineStarts.cend(), position);
    return std::max<qsizetype>(0, (after - m_lineStarts.cbegin()) - 1);
}

qsizetype MonitorView::lineOfRow(qint64 row) const {
    const auto after = std::upper_bound(m_rowsBefore.cbegin(), m_rowsBefore.cend(), row);
    return std::max<qsizetype>(0, (after - m_rowsBefore.cbegin()) - 1);
}

// The last line has no entry after it to read, so the total takes that place.
qint64 MonitorView::rowsEnd(qsizetype line) const {
    return line + 1 < lineCount() ? m_rowsBefore[line + 1] : m_totalRows;
}

void MonitorView::replace(qsizetype from, qsizetype to, const QString& with) {
    // What assistive technology is told: the text that went and the text that came.
    const QString gone = QAccessible::isActive() ? m_text.mid(from, to - from) : QString();
    // Expects 0 <= from <= to <= the text's size and does not check it. Both lines are looked up
    // before the text changes, while the index still describes it.
    const qsizetype firstLine = lineOf(from);
    const qsizetype lastLine = lineOf(to);
    // The rows the touched lines take up now. Set against their new count below, this gives the
    // one difference that later lines have to be moved by.
    const qint64 oldRows = rowsEnd(lastLine) - m_rowsBefore[firstLine];
    const qsizetype delta = with.size() - (to - from);

    // At the end of the text the range is empty, so this is a plain append into reserved room, the
    // path each logged line takes.
    if (from == m_text.size()) {
        reserveFor(m_text, with.size());
        m_text.append(with);
    } else {
        m_text.replace(from, to - from, with);
    }

    // The lines after the first one of the range give way to those that `with` starts.
    QList<qsizetype> starts;
    // These are positions in the new text: putting "x\ny" at 3 starts a line at 3 + 1 + 1 = 5.
    for (qsizetype i = 0; i < with.size(); ++i)
        if (with.at(i) == QLatin1Char('\n'))
            starts.append(from + i + 1);
    // This equals the number of line breaks inside the range, since each one taken out joins two
    // lines. The first line keeps its entry because `from` lies at or after its start.
    const qsizetype removed = lastLine - firstLine;
    if (removed > 0) {
        m_lineStarts.remove(firstLine + 1, removed);
        m_rowsBefore.remove(firstLine + 1, removed);
    }
    if (!starts.isEmpty()) {
        // No lines follow the edited one, so the new entries go at the end into reserved room and
        // nothing has to be moved. The row entries are filled in by the measuring loop below.
        if (firstLine + 1 == m_lineStarts.size()) {
            reserveFor(m_lineStarts, starts.size());
            reserveFor(m_rowsBefore, starts.size());
            m_lineStarts.append(starts);
            m_rowsBefore.resize(m_lineStarts.size());
        } else {
            // Opens the gap in one go, so the later entries move once and not once per new line.
            m_lineStarts.insert(firstLine + 1, starts.size(), 0);
            std::copy(starts.cbegin(), starts.cend(), m_lineStarts.begin() + firstLine + 1);
            m_rowsBefore.insert(firstLine + 1, starts.size(), 0);
        }
    }
    const qsizetype newLast = firstLine + starts.size();
    if (delta != 0)
        for (qsizetype line = newLast + 1; line < lineCount(); ++line)
            m_lineStarts[line] += delta;

    // Layouts are keyed by line number, and lines from here on may have new text or a new number.
    // They must go before rowCountOf() below, which would otherwise count rows of an old layout.
    forgetLayoutsFrom(firstLine);
    qint64 newRows = 0;
    // Measures just the lines the edit touched. The first line's own entry stays as it is, because
    // the lines above it did not change.
    for (qsizetype line = firstLine; line <= newLast; ++line) {
        if (line > firstLine)
            m_rowsBefore[line] = clampedRows(m_rowsBefore[firstLine] + newRows);
        newRows += rowCountOf(line);
    }
    const qint64 rowsDelta = newRows - oldRows;
    // A line that now wraps to 3 rows instead of 2 adds 1 to the entry of each later line. An edit
    // that leaves the row count as it was skips the loop.
    if (rowsDelta != 0)
        for (qsizetype line = newLast + 1; line < lineCount(); ++line)
            m_rowsBefore[line] = clampedRows(m_rowsBefore[line] + rowsDelta);
    m_totalRows += rowsDelta;
    // Comes after all index changes, as it reads the total and walks up the rows from the last
    // one.
    updateScrollRange();

    if (QAccessible::isActive()) {
        // One event per edit: a replacement, an insertion or a removal. `gone` was filled in only
        // when assistive technology was active at the start.
        if (!gone.isEmpty() && !with.isEmpty()) {
            QAccessibleTextUpdateEvent changed(this, int(from), gone, with);
            QAccessible::updateAccessibility(&changed);
        } else if (!with.isEmpty()) {
            QAccessibleTextInsertEvent inserted(this, int(from), with);
            QAccessible::updateAccessibility(&inserted);
        } else if (!gone.isEmpty()) {
            QAccessibleTextRemoveEvent removedText(this, int(from), gone);
            QAccessible::updateAccessibility(&removedText);
        }
    }
}

void MonitorView::replaceRange(qsizetype from, qsizetype to, const QString& text) {
    if (m_readOnly)
        return;
    // `from` is clamped first so that it can serve as the lower bound for `to`. In a text of 10,
    // the range 12 to 5 becomes 10 to 10; the range 4 to 2 becomes a plain insertion at 4.
    from = std::clamp<qsizetype>(from, 0, m_text.size());
    to = std::clamp<qsizetype>(to, from, m_text.size());
    // insertText() replaces the selection, so the range is made the selection first.
    m_anchor = from;
    m_caret = to;
    insertText(withLineFeeds(text, true));
}

void MonitorView::reportCaret() {
    if (!QAccessible::isActive())
        return;
    if (hasSelection()) {
        QAccessibleTextSelectionEvent selected(this, int(selectionStart()), int(selectionEnd()));
        // In a selection made backwards the caret is at its start, so it is reported apart from
        // the range.
        selected.setCursorPosition(int(m_caret));
        QAccessible::updateAccessibility(&selected);
    } else {
        QAccessibleTextCursorEvent moved(this, int(m_caret));
        QAccessible::updateAccessibility(&moved);
    }
}

// ---- Layout ----

qreal MonitorView::wrapWidth() const {
    // Takes the margin off both sides. A viewport 5 pixels wide would give 5 - 8 = -3, so the
    // width is held at 1 or more.
    return std::max<qreal>(1, viewport()->width() - 2 * Margin);
}

QTextLayout* MonitorView::layoutOf(qsizetype line) const {
    // The cache owns the layout. The pointer is good until a call for another line, which may
    // empty the cache, or until layouts are forgotten, so callers finish with one layout before
    // asking for the next.
    const auto found = m_layouts.find(line);
    if (found != m_layouts.end())
        return found->second.get();
    // Drops the whole cache at 64 rather than tracking which entries are oldest. A pane showing
    // more lines than that still paints, but lays some out again.
    if (m_layouts.size() >= KeptLayouts)
        m_layouts.clear();
    auto layout = std::make_unique<QTextLayout>(lineText(line), font(), viewport());
    QTextOption option;
    // Breaks inside a word when it is wider than the pane. With no horizontal scroll bar, its end
    // would otherwise be out of reach.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(TabStopDistance);
    layout->setTextOption(option);
    // Keeps the shaped text after endLayout(), which otherwise drops much of it, so painting the
    // same line again is cheap.
    layout->setCacheEnabled(true);
    const qreal width = wrapWidth();
    qreal y = 0;
    layout->beginLayout();
    // Stacks the rows from 0 downwards. Row positions are thus relative to the top of their line,
    // and callers add that line's own top.
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout->endLayout();
    // Taken before the move below leaves `layout` empty.
    QTextLayout* kept = layout.get();
    m_layouts.emplace(line, std::move(layout));
    return kept;
}

int MonitorView::rowCountOf(qsizetype line) const {
    // Answers for an empty line without a layout. Counting it as one row gives each line at least
    // one, which the search in lineOfRow() depends on.
    if (lineEnd(line) == lineStart(line))
        return 1;
    return std::max(1, layoutOf(line)->lineCount());
}

void MonitorView::forgetLayoutsFrom(qsizetype line) const {
    // The map has no order, so it is scanned in full; layoutOf() keeps it to at most 64 entries.
    for (auto it = m_layouts.begin(); it != m_layouts.end();)
        it = it->first >= line ? m_layouts.erase(it) : std::next(it);
}

// Lays out each line that is not empty, so its cost grows with the whole text, unlike an append.
// The line starts must already match the text.
void MonitorView::relayoutAll() {
    m_layouts.clear();
    m_rowsBefore.resize(lineCount());
    qint64 rows = 0;
    for (qsizetype line = 0; line < lineCount(); ++line) {
        m_rowsBefore[line] = clampedRows(rows);
        rows += rowCountOf(line);
        // Holds at most 32 layouts during the pass, since lines already measured are not needed
        // again here.
        if (m_layouts.size() >= KeptLayouts / 2)
            m_layouts.clear();
    }
    m_totalRows = rows;
    updateScrollRange();
}

std::optional<qreal> MonitorView::rowTop(qint64 row) const {
    const qint64 first = verticalScrollBar()->value();
    if (row < first || row >= totalRows())
        return std::nullopt;
    qsizetype line = lineOfRow(first);
    const QTextLayout* layout = layoutOf(line);
    // The first row shown may be in the middle of a wrapped line, whose top then lies above the
    // viewport. With rows 16 high and the line's third row first, this is 4 - 32 = -28, which puts
    // that row at 4.
    qreal lineTop = Margin - layout->lineAt(int(first - m_rowsBefore[line])).y();
    while (line < lineCount() && lineTop < viewport()->height()) {
        layout = layoutOf(line);
        if (row < rowsEnd(line))
            return lineTop + layout->lineAt(int(row - m_rowsBefore[line])).y();
        const QTextLine last = layout->lineAt(layout->lineCount() - 1);
        lineTop += last.y() + last.height();
        ++line;
    }
    return std::nullopt;
}

qint64 MonitorView::firstRowShowingAtBottom(qint64 row) const {
    const qreal room = viewport()->height() - 2 * Margin;
    qreal used = 0;
    qint64 first = row;
    // Adds up row heights going upwards until the room is used. With 50 pixels of room and rows of
    // 16, row 10 gives 8: three rows take 48 and a fourth would need 64.
    for (qint64 r = row; r >= 0; --r) {
        const qsizetype line = lineOfRow(r);
        used += layoutOf(line)->lineAt(int(r - m_rowsBefore[line])).height();
        // The row asked for counts even when it alone is taller than the room, so the result is at
        // most `row`.
        if (used > room && r < row)
            break;
        first = r;
    }
    return first;
}

void MonitorView::updateScrollRange() {
    const qint64 last = std::max<qint64>(0, totalRows() - 1);
    const qint64 top = firstRowShowingAtBottom(last);
    QScrollBar* bar = verticalScrollBar();
    // The highest value puts the last row at the bottom, so the bar cannot scroll past the end.
    // With last row 10 and top 8, the range is 0 to 8 and the page step 3.
    bar->setRange(0, int(std::min<qint64>(top, std::numeric_limits<int>::max())));
    bar->setPageStep(std::max(1, int(last - top + 1)));
}

void MonitorView::scrollToEnd() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

qint64 MonitorView::rowOf(qsizetype position) const {
    const qsizetype line = lineOf(position);
    if (lineEnd(line) == lineStart(line))
        return m_rowsBefore[line];
    // A layout knows just its own line, so positions go in relative to the line's start.
    const QTextLine row = layoutOf(line)->lineForTextPosition(int(position - lineStart(line)));
    return m_rowsBefore[line] + (row.isValid() ? row.lineNumber() : 0);
}

void MonitorView::ensureCaretVisible() {
    const qint64 row = rowOf(m_caret);
    QScrollBar* bar = verticalScrollBar();
    // Scrolls as little as it can: a row above the view becomes the first one shown, a row below
    // it the last one fully shown, and a row in view moves nothing.
    if (row < bar->value())
        bar->setValue(int(row));
    else if (const qint64 top = firstRowShowingAtBottom(row); top > bar->value())
        bar->setValue(int(top));
}

qsizetype MonitorView::positionAt(const QPoint& point) const {
    const qint64 first = verticalScrollBar()->value();
    qsizetype line = lineOfRow(first);
    qreal lineTop = Margin - layoutOf(line)->lineAt(int(first - m_rowsBefore[line])).y();
    for (; line < lineCount(); ++line) {
        const QTextLayout* layout = layoutOf(line);
        const QTextLine last = layout->lineAt(layout->lineCount() - 1);
        const qreal bottom = lineTop + last.y() + last.height();
        // The last line also takes points below the text, which then fall on its last row. A point
        // above the first line reached falls on that line's first row.
        if (point.y() < bottom || line + 1 == lineCount()) {
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine row = layout->lineAt(i);
                if (point.y() < lineTop + row.y() + row.height() || i + 1 == layout->lineCount())
                    return lineStart(line) + row.xToCursor(point.x() - Margin);
            }
        }
        lineTop = bottom;
    }
    return m_text.size();
}

QRect MonitorView::caretRect() const {
    return rectAt(m_caret, 0);
}

// The caret's box at `position` for width 0, else the box of the character there.
QRect MonitorView::rectAt(qsizetype position, int width) const {
    const qsizetype line = lineOf(position);
    // A position scrolled out of view has no top and yields a null rectangle, which callers test
    // for.
    const std::optional<qreal> top = rowTop(rowOf(position));
    if (!top)
        return QRect();
    const QTextLayout* layout = layoutOf(line);
    const int column = int(position - lineStart(line));
    const QTextLine row = layout->lineForTextPosition(column);
    const QTextLine shown = row.isValid() ? row : layout->lineAt(0);
    const qreal x = Margin + shown.cursorToX(column);
    // Leaves a pixel on either side of the one-pixel caret that paintEvent() draws, because the
    // blink timer repaints no more than this box.
    if (width == 0)
        return QRect(int(x) - 1, int(*top), 3, int(shown.height()) + 1);
    // At the end of a line there is no character, so the box is one pixel wide. In right-to-left
    // text the next position can lie to the left, and the width is then held at 1.
    const qreal next = position < lineEnd(line) ? Margin + shown.cursorToX(column + 1) : x + 1;
    return QRect(int(x), int(*top), std::max(1, int(next - x)), int(shown.height()));
}

QRect MonitorView::characterRect(qsizetype position) const {
    if (position < 0 || position > m_text.size())
        return QRect();
    // The text's size is a valid position too, the place after the last character. rectAt() works
    // in viewport coordinates, so the result is moved by the viewport's offset, which
    // positionAtPoint() takes off again.
    const QRect box = rectAt(position, 1);
    return box.isNull() ? box : box.translated(viewport()->pos());
}

qsizetype MonitorView::positionAtPoint(const QPoint& point) const {
    return positionAt(point - viewport()->pos());
}

void MonitorView::ensureVisible(qsizetype position) {
    // Lends m_caret to ensureCaretVisible() and puts it back, so the view scrolls while the caret
    // and the selection stay where they were.
    const qsizetype caret = m_caret;
    m_caret = std::clamp<qsizetype>(position, 0, m_text.size());
    ensureCaretVisible();
    m_caret = caret;
    viewport()->update();
}

// ---- Painting ----

void MonitorView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect clip = event->rect();
    painter.setPen(palette().color(QPalette::Text));
    QTextLayout::FormatRange selected;
    selected.format.setBackground(palette().brush(QPalette::Highlight));
    selected.format.setForeground(palette().brush(QPalette::HighlightedText));
    const qsizetype selFrom = selectionStart();
    const qsizetype selTo = selectionEnd();
    const bool caretDrawn = m_caretShown && hasFocus() && !m_readOnly;

    const qint64 first = verticalScrollBar()->value();
    qsizetype line = lineOfRow(first);
    qreal lineTop = Margin - layoutOf(line)->lineAt(int(first - m_rowsBefore[line])).y();
    for (; line < lineCount() && lineTop < viewport()->height(); ++line) {
        QTextLayout* layout = layoutOf(line);
        const QTextLine last = layout->lineAt(layout->lineCount() - 1);
        const qreal height = last.y() + last.height();
        // Lines above the area to repaint are not drawn, but their height still counts towards the
        // top of the next line.
        if (lineTop + height >= clip.top()) {
            QList<QTextLayout::FormatRange> selections;
            const qsizetype start = lineStart(line);
            const qsizetype end = lineEnd(line);
            // Cuts the selection to this line. For a line from 10 to 15 and a selection from 12 to
            // 20, the start is 2 and the length 3. A selection that covers just the line's break
            // has length 0 here and is not drawn.
            if (selFrom < selTo && selFrom <= end && selTo > start) {
                selected.start = int(std::max(selFrom, start) - start);
                selected.length = int(std::min(selTo, end) - start) - selected.start;
                if (selected.length > 0)
                    selections.append(selected);
            }
            layout->draw(&painter, QPointF(Margin, lineTop), selections, clip);
            // The next line starts one past this line's end, so the caret matches one line at
            // most.
            if (caretDrawn && m_caret >= start && m_caret <= end)
                layout->drawCursor(&painter, QPointF(Margin, lineTop), int(m_caret - start), 1);
        }
        lineTop += height;
    }
}

void MonitorView::resizeEvent(QResizeEvent* event) {
    // Read before the range changes, as the old value need not equal the new maximum. A log that
    // was following its end keeps doing so.
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    QAbstractScrollArea::resizeEvent(event);
    // The cached layouts share one wrap width, so one of them tells whether the width changed. If
    // it did not, the row counts still hold and just the range depends on the new height; with an
    // empty cache the lines are measured again.
    if (!m_layouts.empty() && m_layouts.begin()->second->lineCount() > 0 &&
        m_layouts.begin()->second->lineAt(0).width() == wrapWidth()) {
        updateScrollRange();
    } else {
        relayoutAll();
    }
    if (atEnd)
        scrollToEnd();
}

void MonitorView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // Layouts are made with the widget's font, so a new font changes both the row heights and
    // where lines wrap.
    if (event->type() == QEvent::FontChange) {
        relayoutAll();
        viewport()->update();
    }
}

void MonitorView::scrollContentsBy(int, int) {
    // The bar moves in rows and rows have heights in pixels, so the viewport is repainted whole
    // rather than shifted by the given distance.
    viewport()->update();
}

// ---- Caret and selection ----

void MonitorView::setSelection(qsizetype anchor, qsizetype caret) {
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    moveCaret(caret, true);
}

void MonitorView::moveCaret(qsizetype position, bool keepAnchor) {
    // Callers may pass positions just outside the text, such as caret - 1 at the start; they are
    // clamped here.
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    // Never between the two halves of a surrogate pair.
    if (position > 0 && position < m_text.size() && m_text.at(position).isLowSurrogate() &&
        m_text.at(position - 1).isHighSurrogate())
        position += position > m_caret ? 1 : -1;
    const bool hadSelection = hasSelection();
    m_caret = position;
    if (!keepAnchor)
        m_anchor = position;
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
    if (hadSelection || hasSelection())
        selectionChanged();
    reportCaret();
}

QString MonitorView::selectedText() const {
    return m_text.mid(selectionStart(), selectionEnd() - selectionStart());
}

void MonitorView::selectAll() {
    m_anchor = 0;
    moveCaret(m_text.size(), true);
}

void MonitorView::selectionChanged() {
    // While the mouse button is down this waits, so a drag sets the selection clipboard once, on
    // release, and not on each move.
    if (m_selecting || !hasSelection())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void MonitorView::copy() const {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void MonitorView::cut() {
    if (m_readOnly || !hasSelection())
        return;
    // Has to come before the removal, which leaves no selection to copy.
    copy();
    removeSelection();
}

void MonitorView::paste() {
    if (m_readOnly)
        return;
    const QString text = QGuiApplication::clipboard()->text();
    // Inserting an empty string would delete the selection, so a clipboard without text changes
    // nothing.
    if (!text.isEmpty())
        insertText(withLineFeeds(text, true));
}

void MonitorView::setReadOnly(bool on) {
    m_readOnly = on;
    setAttribute(Qt::WA_InputMethodEnabled, !on);
    // The caret is not drawn in a read-only box, so it has to appear or vanish now.
    viewport()->update();
}

void MonitorView::insertText(const QString& text) {
    if (m_readOnly)
        return;
    // Taken before replace(), which leaves anchor and caret as they were; until both are set
    // below, they may lie past the end of the text.
    const qsizetype from = selectionStart();
    replace(from, selectionEnd(), text);
    m_anchor = m_caret = from + text.size();
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
    reportCaret();
    emit textChanged();
}

void MonitorView::removeSelection() {
    // Without a selection the empty insertion would change nothing and still emit textChanged().
    if (m_readOnly || !hasSelection())
        return;
    insertText(QString());
}

// Judges one UTF-16 unit, so a letter stored as a surrogate pair does not count as a word
// character.
bool MonitorView::isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Returns the position unchanged when no word character comes before it, as wordEnd() does when
// none follows.
qsizetype MonitorView::wordStart(qsizetype position) const {
    while (position > 0 && isWordChar(m_text.at(position - 1)))
        --position;
    return position;
}

qsizetype MonitorView::wordEnd(qsizetype position) const {
    while (position < m_text.size() && isWordChar(m_text.at(position)))
        ++position;
    return position;
}

void MonitorView::restartBlink() {
    // Shows the caret at once, so it stays visible while the user types or moves it. A flash time
    // of 1000 ms gives 500 on and 500 off; with 0 the timer stops and the caret stays lit.
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void MonitorView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    const QRect caret = caretRect();
    if (!caret.isNull())
        viewport()->update(caret);
}

void MonitorView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void MonitorView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    m_caretShown = false;
    viewport()->update();
}

// ---- Keyboard ----

bool MonitorView::event(QEvent* event) {
    // Qt asks with this event before it runs a shortcut. Accepting it makes the key arrive as an
    // ordinary key press; printable keys held with Ctrl or Alt are left to the window, apart from
    // the editing keys listed.
    if (event->type() == QEvent::ShortcutOverride) {
        // Editing keys belong to the box, not to a shortcut of the window.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
            key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll) ||
            key->matches(QKeySequence::Delete) || key->key() == Qt::Key_Backspace ||
            (!key->text().isEmpty() && key->text().at(0).isPrint() &&
             !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress && !m_tabChangesFocus) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Caught here because the base class would use Tab to move the focus before
        // keyPressEvent() saw it. Shift+Tab still moves the focus back.
        if (key->key() == Qt::Key_Tab &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void MonitorView::keyPressEvent(QKeyEvent* event) {
    const auto is = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    const qsizetype line = lineOf(m_caret);
    // The position one row up or down at the caret's x.
    const auto rowStep = [this](qint64 rows, bool keep) {
        const qsizetype caretLine = lineOf(m_caret);
        // The x is read afresh on each step and not remembered: passing through a short line puts
        // the caret at its end, and the next step goes on from there.
        qreal x = 0;
        if (lineEnd(caretLine) > lineStart(caretLine)) {
            const int column = int(m_caret - lineStart(caretLine));
            const QTextLine row = layoutOf(caretLine)->lineForTextPosition(column);
            if (row.isValid())
                x = row.cursorToX(column);
        }
        // At the first or last row the target stays on that row, so the caret keeps its x and does
        // not jump to the start or end of the text.
        const qint64 target = std::clamp<qint64>(rowOf(m_caret) + rows, 0, totalRows() - 1);
        const qsizetype targetLine = lineOfRow(target);
        const QTextLine row = layoutOf(targetLine)->lineAt(int(target - m_rowsBefore[targetLine]));
        moveCaret(lineStart(targetLine) + row.xToCursor(x), keep);
    };
    const qint64 page = std::max(1, verticalScrollBar()->pageStep());

    if (is(QKeySequence::SelectAll)) {
        selectAll();
    } else if (is(QKeySequence::Copy)) {
        copy();
    } else if (is(QKeySequence::Cut)) {
        cut();
    } else if (is(QKeySequence::Paste)) {
        paste();
    } else if (is(QKeySequence::MoveToNextChar) || is(QKeySequence::SelectNextChar)) {
        moveCaret(m_caret + 1, is(QKeySequence::SelectNextChar));
    } else if (is(QKeySequence::MoveToPreviousChar) || is(QKeySequence::SelectPreviousChar)) {
        moveCaret(m_caret - 1, is(QKeySequence::SelectPreviousChar));
    } else if (is(QKeySequence::MoveToNextWord) || is(QKeySequence::SelectNextWord)) {
        qsizetype p = m_caret;
        // Skips what lies between words, then goes to the end of the next one. In "a, bc",
        // position 1 moves to 3 and then to 5.
        while (p < m_text.size() && !isWordChar(m_text.at(p)))
            ++p;
        moveCaret(wordEnd(p), is(QKeySequence::SelectNextWord));
    } else if (is(QKeySequence::MoveToPreviousWord) || is(QKeySequence::SelectPreviousWord)) {
        qsizetype p = m_caret;
        // The mirror of the step above: in "a, bc", position 3 goes back to 1 and then to 0.
        while (p > 0 && !isWordChar(m_text.at(p - 1)))
            --p;
        moveCaret(wordStart(p), is(QKeySequence::SelectPreviousWord));
    } else if (is(QKeySequence::MoveToNextLine) || is(QKeySequence::SelectNextLine)) {
        rowStep(1, is(QKeySequence::SelectNextLine));
    } else if (is(QKeySequence::MoveToPreviousLine) || is(QKeySequence::SelectPreviousLine)) {
        rowStep(-1, is(QKeySequence::SelectPreviousLine));
    } else if (is(QKeySequence::MoveToNextPage) || is(QKeySequence::SelectNextPage)) {
        rowStep(page, is(QKeySequence::SelectNextPage));
    } else if (is(QKeySequence::MoveToPreviousPage) || is(QKeySequence::SelectPreviousPage)) {
        rowStep(-page, is(QKeySequence::SelectPreviousPage));
    } else if (is(QKeySequence::MoveToStartOfLine) || is(QKeySequence::MoveToStartOfBlock) ||
               is(QKeySequence::SelectStartOfLine) || is(QKeySequence::SelectStartOfBlock)) {
        // Goes to the start of the whole line, not of the wrapped row the caret is in; the end
        // keys below work the same way.
        moveCaret(lineStart(line),
                  is(QKeySequence::SelectStartOfLine) || is(QKeySequence::SelectStartOfBlock));
    } else if (is(QKeySequence::MoveToEndOfLine) || is(QKeySequence::MoveToEndOfBlock) ||
               is(QKeySequence::SelectEndOfLine) || is(QKeySequence::SelectEndOfBlock)) {
        moveCaret(lineEnd(line),
                  is(QKeySequence::SelectEndOfLine) || is(QKeySequence::SelectEndOfBlock));
    } else if (is(QKeySequence::MoveToStartOfDocument) || is(QKeySequence::SelectStartOfDocument)) {
        moveCaret(0, is(QKeySequence::SelectStartOfDocument));
    } else if (is(QKeySequence::MoveToEndOfDocument) || is(QKeySequence::SelectEndOfDocument)) {
        moveCaret(m_text.size(), is(QKeySequence::SelectEndOfDocument));
    } else if (m_readOnly) {
        // Moving, selecting and copying are handled above and work in a read-only box; cut() and
        // paste() check for themselves. Other keys are passed on to the parent.
        event->ignore();
    } else if (event->key() == Qt::Key_Backspace) {
        // With no selection, one is made over the character before the caret and then removed. A
        // surrogate pair counts as one character, so 2 units go and no lone half is left. At
        // position 0 nothing is selected and nothing happens.
        if (!hasSelection() && m_caret > 0) {
            const qsizetype back = m_caret >= 2 && m_text.at(m_caret - 1).isLowSurrogate() &&
                                           m_text.at(m_caret - 2).isHighSurrogate()
                                       ? 2
                                       : 1;
            m_anchor = m_caret - back;
        }
        removeSelection();
    } else if (is(QKeySequence::Delete)) {
        // The same in the other direction: the anchor goes past the character after the caret.
        if (!hasSelection() && m_caret < m_text.size()) {
            const qsizetype ahead = m_caret + 1 < m_text.size() &&
                                            m_text.at(m_caret).isHighSurrogate() &&
                                            m_text.at(m_caret + 1).isLowSurrogate()
                                        ? 2
                                        : 1;
            m_anchor = m_caret + ahead;
        }
        removeSelection();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        insertText(QStringLiteral("\n"));
    } else if (event->key() == Qt::Key_Tab && !m_tabChangesFocus) {
        insertText(QStringLiteral("\t"));
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint() &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        insertText(event->text());
    } else {
        event->ignore();
    }
}

void MonitorView::inputMethodEvent(QInputMethodEvent* event) {
    // An event that commits no text must not reach insertText(), which would delete the selection.
    if (!m_readOnly && !event->commitString().isEmpty())
        insertText(withLineFeeds(event->commitString(), true));
    event->accept();
}

QVariant MonitorView::inputMethodQuery(Qt::InputMethodQuery query) const {
    const qsizetype line = lineOf(m_caret);
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImCursorRectangle:
        return QRectF(caretRect().translated(viewport()->pos()));
    case Qt::ImCursorPosition:
        return int(m_caret - lineStart(line));
    case Qt::ImAnchorPosition:
        // The surrounding text given to the input method is just the caret's line, so an anchor in
        // another line is moved to the nearer end of this one: for a line from 10 to 15, an anchor
        // at 3 is reported as 0.
        return int(std::clamp(m_anchor, lineStart(line), lineEnd(line)) - lineStart(line));
    case Qt::ImSurroundingText:
        return lineText(line);
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- Mouse ----

void MonitorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Set before the caret moves, so that selectionChanged() already holds back.
    m_selecting = true;
    moveCaret(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void MonitorView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    // Dragging past the top or bottom scrolls a row at a time.
    QScrollBar* bar = verticalScrollBar();
    if (at.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (at.y() > viewport()->height())
        bar->setValue(bar->value() + 1);
    // Asked after the scroll, so the selection reaches the row that has just come into view.
    moveCaret(positionAt(at), true);
}

void MonitorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    // Cleared first, because selectionChanged() returns early while it is set.
    m_selecting = false;
    selectionChanged();
}

void MonitorView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const qsizetype at = positionAt(event->position().toPoint());
    // In "send frame", a double-click at 7 selects 5 to 10. Between two characters that are not
    // part of a word, both ends are the same and the caret just moves there.
    m_anchor = wordStart(at);
    moveCaret(std::max(wordEnd(at), m_anchor), true);
}

void MonitorView::contextMenuEvent(QContextMenuEvent* event) {
    // The texts of Qt's own text boxes, so that Qt's translations name them.
    static const char* const textBox = "QWidgetTextControl";
    const auto qtText = [](const char* text) { return QCoreApplication::translate(textBox, text); };
    // The menu lives on the stack and exec() waits until it is closed, so its actions go with it.
    // Their enabled states are set once, before it opens.
    QMenu menu(this);
    QAction* cutAction = menu.addAction(qtText("Cu&t"), QKeySequence::Cut, this, &MonitorView::cut);
    QAction* copyAction =
        menu.addAction(qtText("&Copy"), QKeySequence::Copy, this, &MonitorView::copy);
    QAction* pasteAction =
        menu.addAction(qtText("&Paste"), QKeySequence::Paste, this, &MonitorView::paste);
    QAction* deleteAction = menu.addAction(qtText("Delete"), this, &MonitorView::removeSelection);
    menu.addSeparator();
    QAction* allAction = menu.addAction(qtText("Select All"), QKeySequence::SelectAll, this,
                                        &MonitorView::selectAll);
    cutAction->setEnabled(!m_readOnly && hasSelection());
    copyAction->setEnabled(hasSelection());
    pasteAction->setEnabled(!m_readOnly && !QGuiApplication::clipboard()->text().isEmpty());
    deleteAction->setEnabled(!m_readOnly && hasSelection());
    allAction->setEnabled(!m_text.isEmpty());
    menu.exec(event->globalPos());
}
