#include "master/transport.h"

#include <algorithm>
#include <cmath>

namespace {
// Above 19200 bit/s the character time no longer sets the gap: a fixed 1.75 ms does.
constexpr int kFastLineBaud = 19200;
constexpr int kFastLineGapUs = 1750;
} // namespace

int Transport::frameSilenceMs() const {
    return std::max(1, static_cast<int>(std::ceil(interFrameGapUs() / 1000.0)));
}

int Transport::interFrameGapUs() const {
    const LineSettings settings = line();
    if (settings.baud > kFastLineBaud || settings.baud <= 0)
        return kFastLineGapUs;
    return static_cast<int>(std::ceil(3.5 * settings.bitsPerChar() * 1e6 / settings.baud));
}

QString Transport::badReplyHint(const ByteFrame&) const {
    return {};
}
