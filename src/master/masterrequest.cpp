#include "master/masterrequest.h"

#include "modbus/framebytes.h"

#include <algorithm>

namespace {

constexpr std::size_t kExceptionLength = 5;

} // namespace

MasterRequest MasterRequest::readRegisters(std::uint8_t address, std::uint16_t first,
                                           std::uint16_t count) {
    MasterRequest request;
    request.address = address;
    request.function = 0x03;
    request.first = first;
    request.count = count;
    request.frame = {address, 0x03};
    putWord(request.frame, first);
    putWord(request.frame, count);
    appendCrc(request.frame);
    request.replyLength = 5 + 2 * static_cast<std::size_t>(count);
    return request;
}

MasterRequest MasterRequest::writeRegister(std::uint8_t address, std::uint16_t reg,
                                           std::uint16_t value) {
    MasterRequest request;
    request.address = address;
    request.function = 0x06;
    request.first = reg;
    request.count = 1;
    request.frame = {address, 0x06};
    putWord(request.frame, reg);
    putWord(request.frame, value);
    appendCrc(request.frame);
    request.replyLength = 8;
    return request;
}

std::optional<std::size_t> expectedReplyLength(const MasterRequest& request,
                                               const ByteFrame& head) {
    if (head.size() < 2 || head[0] != request.address)
        return std::nullopt;
    if (head[1] == request.function)
        return request.replyLength;
    if (head[1] == (request.function | 0x80))
        return kExceptionLength;
    return std::nullopt;
}

ReplyVerdict judgeReply(const MasterRequest& request, const ByteFrame& reply) {
    ReplyVerdict verdict;
    if (reply.size() < 4 || reply.size() > 256) {
        verdict.why = "a reply of the wrong length";
        return verdict;
    }
    if (!CheckCRC(reply, static_cast<std::int16_t>(reply.size()))) {
        verdict.why = "a reply with a bad CRC";
        return verdict;
    }
    if (reply[0] != request.address) {
        verdict.why = "a reply from another station";
        return verdict;
    }
    if (reply[1] == (request.function | 0x80) && reply.size() == kExceptionLength) {
        verdict.kind = ReplyVerdict::Kind::Exception;
        verdict.exceptionCode = reply[2];
        return verdict;
    }
    if (reply[1] != request.function) {
        verdict.why = "a reply to another function";
        return verdict;
    }
    if (reply.size() != request.replyLength) {
        verdict.why = "a reply of the wrong length";
        return verdict;
    }
    if (request.function == 0x03) {
        if (reply[2] != 2 * request.count) {
            verdict.why = "a reply with the wrong byte count";
            return verdict;
        }
        for (std::size_t i = 0; i < request.count; ++i)
            verdict.values.push_back(word(reply, 3 + 2 * i));
    } else if (!std::equal(reply.begin(), reply.begin() + 6, request.frame.begin())) {
        verdict.why = "a reply that does not echo the write";
        return verdict;
    }
    verdict.kind = ReplyVerdict::Kind::Values;
    return verdict;
}
