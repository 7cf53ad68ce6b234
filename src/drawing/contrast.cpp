#include "drawing/contrast.h"

#include <algorithm>
#include <cmath>

namespace {

double channel(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDark(const QColor& window, const QColor& text) {
    return luminance(window) < luminance(text);
}

QColor readableOn(const QColor& wanted, const QColor& background, double ratio) {
    if (contrastRatio(wanted, background) >= ratio)
        return wanted;
    // Towards white on a dark background, towards black on a light one, in small steps of
    // the mix so that the hue is kept as far as the contrast allows.
    const bool lighten = luminance(background) < 0.18;
    const QColor target = lighten ? QColor(Qt::white) : QColor(Qt::black);
    const QColor from = wanted.toRgb();
    for (int step = 1; step <= 100; ++step) {
        const double t = step / 100.0;
        const QColor mixed =
            QColor::fromRgbF(float(from.redF() + (target.redF() - from.redF()) * t),
                             float(from.greenF() + (target.greenF() - from.greenF()) * t),
                             float(from.blueF() + (target.blueF() - from.blueF()) * t));
        if (contrastRatio(mixed, background) >= ratio)
            return mixed;
    }
    return target;
}
