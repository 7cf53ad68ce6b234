#include "master/transport.h"

QString Transport::badReplyHint(const ByteFrame&) const {
    return {};
}
