#pragma once

#include "master/sockettransport.h"

// RTU over TCP: a serial device server that passes the RTU frames, CRC included, between a
// TCP stream and its serial line. The line settings are the server's own; here they only time
// the frames (the server's line needs the same silence between them).
class TcpTransport final : public SocketTransport {
    Q_OBJECT
public:
    TcpTransport(QString host, quint16 port, LineSettings line = {}, QObject* parent = nullptr);

    bool send(const MasterRequest& request) override;
    ByteFrame takeBytes() override;
    void discardInput() override;
    std::optional<std::size_t> replyLength(const MasterRequest& request,
                                           const ByteFrame& head) const override;
    std::variant<Pdu, QString> unwrap(const MasterRequest& request,
                                      const ByteFrame& reply) const override;
    // Segments of a stream may come apart by more than 3.5 characters of a fast line.
    int frameSilenceMs() const override;
    // The device server's line needs the silence between frames as any other.
    int interFrameGapUs() const override;
    // A Modbus TCP peer answers in MBAP: say so and name the road that speaks it.
    QString badReplyHint(const ByteFrame& reply) const override;
    // A Modbus TCP peer stays silent on RTU frames: name the road that speaks to it.
    QString silenceHint() const override;
};
