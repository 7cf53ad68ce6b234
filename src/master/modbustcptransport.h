#pragma once

#include "master/sockettransport.h"

#include <cstdint>
#include <optional>

// Modbus TCP (MBAP), as most serial-to-Ethernet gateways speak it: a request's PDU goes out in an
// ADU of the next transaction id with the station as its unit id; the reply to the request in
// flight is handed over as the ADU that came, whole, and unwraps to its PDU. A reply of another
// transaction is dropped and counted; a header out of step (a protocol id other than 0, a bad
// length) or a reply from another unit is a bad frame. One request at a time. No silence: the
// gateway keeps that of its own serial line. The line settings are the gateway's serial side;
// here they only time the replies.
class ModbusTcpTransport final : public SocketTransport {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 502;

    ModbusTcpTransport(QString host, quint16 port = DefaultPort, LineSettings line = {},
                       QObject* parent = nullptr);

    // Also drops what the stream and the replies held of an earlier connection.
    void open() override;
    bool send(const MasterRequest& request) override;
    ByteFrame takeBytes() override;
    void discardInput() override;
    // A reply is handed over whole: its header tells its length.
    std::optional<std::size_t> replyLength(const MasterRequest& request,
                                           const ByteFrame& head) const override;
    std::variant<Pdu, QString> unwrap(const MasterRequest& request,
                                      const ByteFrame& reply) const override;

    // A serial device server answers in RTU: say so and name the road that speaks it.
    QString badReplyHint(const ByteFrame& reply) const override;

    // Replies dropped since the start because no request in flight had their transaction id.
    int droppedReplies() const { return m_dropped; }

private:
    struct InFlight {
        std::uint16_t transactionId;
        std::uint8_t unitId;
    };
    void onReadyRead();

    ByteFrame m_stream; // the start of an ADU not yet whole
    ByteFrame m_ready;  // the ADU that answers, for the master to take
    std::optional<InFlight> m_inFlight;
    std::uint16_t m_nextTransaction = 1;
    int m_dropped = 0;
};
