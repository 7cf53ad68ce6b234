#pragma once

#include "modbus/pdu.h"

#include <cstddef>
#include <cstdint>

// Modbus TCP framing: the MBAP header (transaction id, protocol id 0, length, unit id), then the
// PDU (function code and data); no CRC. 16-bit fields go high byte first. The length counts the
// unit id and the PDU: 2 to 254, as a PDU holds 1 to 253 bytes.
constexpr std::size_t kMbapHeaderLength = 7;
constexpr std::size_t kMbapMaxPduLength = Pdu::MaxLength;

struct MbapAdu {
    std::uint16_t transactionId = 0;
    std::uint8_t unitId = 0;
    ByteFrame pdu;
};

// The ADU of one request or reply.
ByteFrame buildMbapAdu(std::uint16_t transactionId, std::uint8_t unitId, const ByteFrame& pdu);

// The ADU at the head of a stream. Its header is checked as soon as its six bytes are in: a
// protocol id other than 0 or a length outside 2..254 means the stream is out of step (Bad).
struct MbapCut {
    enum class Kind { Incomplete, Adu, Bad } kind = Kind::Incomplete;
    MbapAdu adu;          // for Adu
    std::size_t size = 0; // bytes the ADU takes from the stream, for Adu
    const char* why = ""; // for Bad
};
MbapCut cutMbapAdu(const ByteFrame& stream);

// Whether a reply answers the request in flight: a reply of another transaction is not its
// answer (a late reply to an earlier request); one of the right transaction from another unit,
// or whose length does not fit its PDU (as replyPduLength tells it), is a bad reply.
enum class MbapMatch { Answers, OtherTransaction, OtherUnit, LengthMismatch };
MbapMatch matchMbapReply(const MbapAdu& reply, std::uint16_t transactionId, std::uint8_t unitId);

// True when bytes taken as an RTU reply begin like an ADU instead: protocol id 0 and a length of
// 3 to 254 that the bytes after the header do not exceed. Tells a Modbus TCP peer from an RTU
// one whose reply failed its checks.
bool looksLikeMbap(const ByteFrame& bytes);
