#include "master/transport.h"

#include <cmath>

int Transport::frameSilenceMs() const {
    return std::max(1, static_cast<int>(std::ceil(3.5 * line().charMs())));
}

QString Transport::badReplyHint(const ByteFrame&) const {
    return {};
}
