#pragma once

// Installs, once, the interfaces through which assistive technology reads the trend window: the
// window as a frame named by its title, and the chart as a chart named by the window, described
// by the window when asked (TrendWindow::chartDescription), so that a screen reader hears the
// latest values and the span shown without being told of every redraw.
void installTrendAccessibility();
