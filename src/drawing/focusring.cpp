#include "drawing/focusring.h"

#include "drawing/contrast.h"

#include <algorithm>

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
        // Lighter or darker in steps of lightness, whichever reaches the ratio first (a light
        // window wants a darker ring, a dark one a lighter ring); past the ring's cap, more
        // saturated as well (a grey ring stays dim): the first that is enough, else the best.
        QColor best = highlight;
        double bestContrast = ringContrast(highlight, palette, g);
        const int hue = std::max(highlight.hslHue(), 0);
        for (int step = 1; step <= 255 * 2 && bestContrast < ratio; ++step) {
            const int saturation =
                std::min(highlight.hslSaturation() + std::max(0, step - 255), 255);
            for (const int lightness : {std::max(highlight.lightness() - step, 0),
                                        std::min(highlight.lightness() + step, 255)}) {
                const QColor candidate = QColor::fromHsl(hue, saturation, lightness);
                const double c = ringContrast(candidate, palette, g);
                if (c > bestContrast && bestContrast < ratio) {
                    best = candidate;
                    bestContrast = c;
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
