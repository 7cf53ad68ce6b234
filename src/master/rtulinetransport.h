#pragma once

#include "master/transport.h"

// A road whose bytes are RTU frames on a serial line of its own (a serial device, a simulated
// line): the frame around the PDU, the reply's length from its head, and the silence between
// frames, from the line's settings. The subclass puts a whole frame on the line.
class RtuLineTransport : public Transport {
    Q_OBJECT
public:
    using Transport::Transport;

    bool send(const MasterRequest& request) final;
    std::optional<std::size_t> replyLength(const MasterRequest& request,
                                           const ByteFrame& head) const final;
    std::variant<Pdu, QString> unwrap(const MasterRequest& request,
                                      const ByteFrame& reply) const final;
    // 3.5 characters of the line, in whole ms.
    int frameSilenceMs() const override;
    int interFrameGapUs() const override;

protected:
    // Hands the frame to the line at once, as one piece; false when it refused it.
    virtual bool writeFrame(const ByteFrame& frame) = 0;
};
