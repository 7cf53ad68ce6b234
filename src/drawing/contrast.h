#pragma once

#include <QColor>

// Contrast of text against its background as WCAG 2 defines it: (L1 + 0.05) / (L2 + 0.05) of
// the relative luminances, from 1 (same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// `wanted` where it stands out from `background` by at least `ratio`; else the same hue made
// lighter on a dark background or darker on a light one, just far enough to reach it.
QColor readableOn(const QColor& wanted, const QColor& background, double ratio = 4.5);

// A palette whose window is darker than its text: a dark theme.
bool isDark(const QColor& window, const QColor& text);
