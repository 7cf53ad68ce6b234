#include "ui/monitorview.h"

#include <QTextCursor>

MonitorView::MonitorView(QWidget* parent) : QPlainTextEdit(parent) {
    setUndoRedoEnabled(false);
}

void MonitorView::appendLine(const QString& text) {
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line + QLatin1Char('\n'));
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}
