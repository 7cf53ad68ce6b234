/*
 * Passes framing, reply length and unwrapping on to the RtuLine functions, adding the subclass's
 * line settings and its writeFrame().
 */
#include "master/rtulinetransport.h"

#include "master/rtuline.h"

bool RtuLineTransport::send(const MasterRequest& request) {
    return writeFrame(RtuLine::frame(request));
}

std::optional<std::size_t> RtuLineTransport::replyLength(const MasterRequest& request,
                                                         const ByteFrame& head) const {
    return RtuLine::replyLength(request, head);
}

std::variant<Pdu, QString> RtuLineTransport::unwrap(const MasterRequest& request,
                                                    const ByteFrame& reply) const {
    return RtuLine::unwrap(request, reply);
}

int RtuLineTransport::frameSilenceMs() const {
    // Goes through the virtual interFrameGapUs(), so a subclass that overrides the gap changes
    // this silence with it.
    return RtuLine::silenceMs(interFrameGapUs());
}

int RtuLineTransport::interFrameGapUs() const {
    return RtuLine::gapUs(line());
}
