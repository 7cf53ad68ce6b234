#pragma once

#include <QFont>

// The console's captions are set in 宋体. Where that family is missing, it is mapped to an
// installed CJK face (a Song face first), so that Chinese never shows as empty boxes.
void installSongFontSubstitution();

// 宋体 at a point size that may be fractional (14.25, 10.5, ...).
QFont songFont(qreal pointSize, bool bold = false);
