/*
 * Registers program-wide substitutes for 宋体 with Qt and builds fonts that ask for that family by
 * name.
 */
#include "ui/songfont.h"

#include <QFontDatabase>
#include <QStringList>

namespace {
const QString songFamily = QStringLiteral("宋体");
}

void installSongFontSubstitution() {
    // Substitutes that are already registered are kept, so a second call adds nothing.
    if (QFontDatabase::hasFamily(songFamily) || !QFont::substitutes(songFamily).isEmpty())
        return;
    QFont::insertSubstitutions(
        songFamily, {QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                     QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
                     QStringLiteral("AR PL UMing CN")});
}

QFont songFont(qreal pointSize, bool bold) {
    QFont font(songFamily);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}
