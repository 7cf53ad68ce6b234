#pragma once

#include "master/sockettransport.h"

#include <cstdint>
#include <optional>

// Modbus TCP (MBAP), as most serial-to-Ethernet gateways speak it, behind the master's RTU
// frames: a request (address, PDU, CRC) goes out as an ADU of the next transaction id with the
// address as its unit id and without the CRC; the reply to the request in flight comes back as
// the RTU frame it stands for (unit id, PDU, a CRC computed here), so the master judges it as
// any other. A reply of another transaction is dropped and counted; a header out of step (a
// protocol id other than 0, a bad length) or a reply from another unit is a bad frame. One
// request at a time. The line settings are the gateway's serial side; here they only time the
// replies.
class ModbusTcpTransport final : public SocketTransport {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 502;

    ModbusTcpTransport(QString host, quint16 port = DefaultPort, LineSettings line = {},
                       QObject* parent = nullptr);

    // Also drops what the stream and the replies held of an earlier connection.
    void open() override;
    bool write(const ByteFrame& bytes) override;
    ByteFrame takeBytes() override;
    void discardInput() override;
    // A reply is handed over whole: no silence needs to end it.
    int frameSilenceMs() const override { return 1; }
    // The gateway keeps the silence of its own serial line; the TCP stream needs none.
    int interFrameGapUs() const override { return 0; }

    // Replies dropped since the start because no request in flight had their transaction id.
    int droppedReplies() const { return m_dropped; }

private:
    struct InFlight {
        std::uint16_t transactionId;
        std::uint8_t unitId;
        ByteFrame pdu;
    };
    // Why a reply of the right transaction and length does not answer the request (empty: it
    // does), where the master, cutting it at the length it expects, would call it a bad CRC.
    static QString mismatch(const InFlight& request, const ByteFrame& replyPdu);
    void onReadyRead();

    ByteFrame m_stream; // the start of an ADU not yet whole
    ByteFrame m_ready;  // replies as RTU frames, for the master to take
    std::optional<InFlight> m_inFlight;
    std::uint16_t m_nextTransaction = 1;
    int m_dropped = 0;
};
