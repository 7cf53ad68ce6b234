#pragma once

// Installs, once, the interfaces through which assistive technology reads the console's monitor
// pane (MonitorAccessible) and its drop-down lists (ListAccessible).
void installConsoleAccessibility();
