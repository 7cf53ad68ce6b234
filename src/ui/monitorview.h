#pragma once

#include <QPlainTextEdit>

// The monitor pane: a text box of several lines that logs frames. Logged text is never edited
// by the program, so the box keeps no undo history.
class MonitorView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MonitorView(QWidget* parent = nullptr);

    // Appends `text` (CR LF inside it breaks lines) and a line break, then puts the caret at
    // the end so that the box shows the last line.
    void appendLine(const QString& text);
};
