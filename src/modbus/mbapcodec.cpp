#include "modbus/mbapcodec.h"

#include "modbus/framebytes.h"
#include "modbus/pdu.h"

namespace {

constexpr std::size_t kLengthEnd = 6; // transaction id, protocol id, length
constexpr std::uint16_t kMinLength = 2;
constexpr std::uint16_t kMaxLength = 1 + kMbapMaxPduLength;

} // namespace

ByteFrame buildMbapAdu(std::uint16_t transactionId, std::uint8_t unitId, const ByteFrame& pdu) {
    ByteFrame adu;
    adu.reserve(kMbapHeaderLength + pdu.size());
    putWord(adu, transactionId);
    putWord(adu, 0);
    putWord(adu, static_cast<std::uint16_t>(1 + pdu.size()));
    adu.push_back(unitId);
    adu.insert(adu.end(), pdu.begin(), pdu.end());
    return adu;
}

MbapCut cutMbapAdu(const ByteFrame& stream) {
    MbapCut cut;
    if (stream.size() < kLengthEnd)
        return cut;
    const std::uint16_t length = word(stream, 4);
    if (word(stream, 2) != 0) {
        cut.kind = MbapCut::Kind::Bad;
        cut.why = "a Modbus TCP frame with a protocol id other than 0";
        return cut;
    }
    if (length < kMinLength || length > kMaxLength) {
        cut.kind = MbapCut::Kind::Bad;
        cut.why = "a Modbus TCP frame with a length outside 2 to 254";
        return cut;
    }
    if (stream.size() < kLengthEnd + length)
        return cut;
    cut.kind = MbapCut::Kind::Adu;
    cut.size = kLengthEnd + length;
    cut.adu.transactionId = word(stream, 0);
    cut.adu.unitId = stream[kLengthEnd];
    cut.adu.pdu.assign(stream.begin() + kMbapHeaderLength,
                       stream.begin() + static_cast<long>(cut.size));
    return cut;
}

MbapMatch matchMbapReply(const MbapAdu& reply, std::uint16_t transactionId, std::uint8_t unitId) {
    if (reply.transactionId != transactionId)
        return MbapMatch::OtherTransaction;
    if (reply.unitId != unitId)
        return MbapMatch::OtherUnit;
    if (const auto length = replyPduLength(reply.pdu, 0); length && *length != reply.pdu.size())
        return MbapMatch::LengthMismatch;
    return MbapMatch::Answers;
}

bool looksLikeMbap(const ByteFrame& bytes) {
    if (bytes.size() < kMbapHeaderLength || word(bytes, 2) != 0)
        return false;
    const std::uint16_t length = word(bytes, 4);
    return length > kMinLength && length <= kMaxLength && bytes.size() <= kLengthEnd + length;
}
