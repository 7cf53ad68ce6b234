/*
 * Builds the master's read and write requests, each with the reply length it expects, and judges a
 * reply PDU against them. The expected length is worked out once, when the request is made, so
 * judgeReply needs nothing but the request and the reply. The verdict starts as BadFrame and
 * changes only when the reply passes as an exception or as a normal answer.
 */
#include "master/masterrequest.h"

#include "modbus/framebytes.h"

#include <algorithm>

namespace {

MasterRequest requestOf(std::uint8_t address, Pdu pdu, std::uint16_t count) {
    MasterRequest request;
    request.address = address;
    // Must come before the move below, which may empty the PDU. A PDU that gives no reply length
    // leaves 0 here.
    request.replyPduLength = pdu.replyLength().value_or(0);
    request.pdu = std::move(pdu);
    request.count = count;
    return request;
}

} // namespace

MasterRequest MasterRequest::readRegisters(std::uint8_t address, std::uint16_t first,
                                           std::uint16_t count) {
    return requestOf(address, Pdu::readRegisters(first, count), count);
}

MasterRequest MasterRequest::writeRegister(std::uint8_t address, std::uint16_t reg,
                                           std::uint16_t value) {
    return requestOf(address, Pdu::writeRegister(reg, value), 1);
}

ReplyVerdict judgeReply(const MasterRequest& request, const Pdu& reply) {
    ReplyVerdict verdict;
    const std::uint8_t function = request.pdu.function;
    // A refused 0x03 comes back as 0x83 with one code byte; with any other size it ends as a
    // function mismatch.
    if (reply.function == (function | Pdu::ExceptionBit) && reply.data.size() == 1) {
        verdict.kind = ReplyVerdict::Kind::Exception;
        verdict.exceptionCode = reply.exceptionCode();
        return verdict;
    }
    if (reply.function != function) {
        verdict.why = "a reply to another function";
        return verdict;
    }
    const bool read = function == 0x03;
    // Comes before the length check so that a wrong count gets its own reason; empty data is left
    // to that check.
    if (read && !reply.data.empty() && reply.data[0] != 2 * request.count) {
        verdict.why = "a reply with the wrong byte count";
        return verdict;
    }
    if (reply.size() != request.replyPduLength) {
        verdict.why = "a reply of the wrong length";
        return verdict;
    }
    if (read) {
        // Data byte 0 is the byte count, so 2 registers are read at offsets 1 and 3.
        for (std::size_t i = 0; i < request.count; ++i)
            verdict.values.push_back(word(reply.data, 1 + 2 * i));
    } else if (reply.data != request.pdu.data) {
        verdict.why = "a reply that does not echo the write";
        return verdict;
    }
    verdict.kind = ReplyVerdict::Kind::Values;
    return verdict;
}
