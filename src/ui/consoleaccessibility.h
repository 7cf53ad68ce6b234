#pragma once

class QWidget;

// Installs, once, the interfaces through which assistive technology reads the console: its
// windows as frames named by their titles, the monitor pane (MonitorAccessible) and the
// drop-down lists (ListAccessible).
void installConsoleAccessibility();

// Tells assistive technology when the entry of a list in `window` changes: the list's name
// carries it where the platform needs that (ListAccessible).
void announceListEntries(QWidget* window);
