#include "drawing/focusring.h"

#include "drawing/contrast.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int RingLightnessCap = 160;

double ringContrast(const QColor& highlight, const QPalette& palette, QPalette::ColorGroup g) {
    const QColor ring = fusionFocusRing(highlight);
    return std::min({contrastRatio(ring, palette.color(g, QPalette::Window)),
                     contrastRatio(ring, palette.color(g, QPalette::Button)),
                     contrastRatio(ring, palette.color(g, QPalette::Base))});
}

// `text` where it reads on `background` (4.5:1), else black or white, whichever reads better.
QColor textOn(const QColor& text, const QColor& background) {
    if (contrastRatio(text, background) >= 4.5)
        return text;
    const QColor black(Qt::black), white(Qt::white);
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

} // namespace

QColor fusionFocusRing(const QColor& highlight) {
    QColor ring = highlight.darker(125);
    if (ring.value() > RingLightnessCap)
        ring.setHsl(ring.hue(), ring.saturation(), RingLightnessCap);
    return ring;
}

QPalette withVisibleFocus(const QPalette& palette, double ratio) {
    QPalette out = palette;
    for (const auto g : {QPalette::Active, QPalette::Inactive}) {
        const QColor highlight = palette.color(g, QPalette::Highlight).toHsl();
        if (ringContrast(highlight, palette, g) >= ratio)
            continue;
        // The highlight's hue at the nearest lightness and saturation (their steps counted
        // together) whose ring is enough: darker on a light window, lighter on a dark one,
        // greyer between a dark window and light buttons, where Fusion's lightness cap leaves
        // a saturated ring too dark or too light. None enough: the one that stands out most.
        const int hue = std::max(highlight.hslHue(), 0);
        const int lightness = highlight.lightness();
        const int saturation = highlight.hslSaturation();
        QColor best = highlight;
        double bestContrast = ringContrast(highlight, palette, g);
        for (int distance = 1; distance <= 255 * 2 && bestContrast < ratio; ++distance) {
            for (int dl = -distance; dl <= distance; ++dl) {
                const int l = lightness + dl;
                const int rest = distance - std::abs(dl);
                for (const int s : {saturation - rest, saturation + rest}) {
                    if (l < 0 || l > 255 || s < 0 || s > 255)
                        continue;
                    const QColor candidate = QColor::fromHsl(hue, s, l);
                    const double c = ringContrast(candidate, palette, g);
                    if (c > bestContrast) {
                        best = candidate;
                        bestContrast = c;
                    }
                    if (rest == 0)
                        break; // one saturation
                }
            }
        }
        out.setColor(g, QPalette::Highlight, best.toRgb());
        out.setColor(g, QPalette::HighlightedText,
                     textOn(palette.color(g, QPalette::HighlightedText), best.toRgb()));
    }
    return out;
}

bool takeVisibleFocus(QPalette& own, const QPalette& application, double ratio) {
    QPalette base = own;
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
            base.setColor(group, role, application.color(group, role));
    const QPalette focusable = withVisibleFocus(base, ratio);
    bool changed = false;
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
            if (own.color(group, role) != focusable.color(group, role)) {
                own.setColor(group, role, focusable.color(group, role));
                changed = true;
            }
    return changed;
}
