#pragma once

#include <QColor>
#include <QPalette>

// The focus ring as Qt's Fusion style draws it around a focused button, text box or list: the
// palette's highlight a fifth darker (QColor::darker(125)), its lightness held at 160 of 255.
QColor fusionFocusRing(const QColor& highlight);

// `palette` with a focus ring that stands out by `ratio` (3:1 for a focus indicator) from the
// window, the buttons and the text boxes it is drawn on: the highlight of each colour group made
// darker (on a light window), lighter (on a dark one) or greyer, its hue kept, only as far as
// that takes, and the highlighted text kept readable on it. A palette whose ring already stands
// out comes back as it is.
QPalette withVisibleFocus(const QPalette& palette, double ratio = 3.0);

// Gives `own`, a window's palette, the highlight and highlighted text that withVisibleFocus
// makes of `application`'s on `own`'s window, buttons and text boxes; true when that changed
// them (the window then sets `own` as its palette). The highlight is taken from `application`
// each time, as a window's own palette keeps the one it set before.
bool takeVisibleFocus(QPalette& own, const QPalette& application, double ratio = 3.0);
