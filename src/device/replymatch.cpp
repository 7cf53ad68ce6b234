#include "device/replymatch.h"

namespace {

constexpr std::uint8_t FnReadHolding = 0x03;

} // namespace

std::optional<OutstandingRead> outstandingRead(const ByteFrame& request) {
    if (request.size() < 6 || request[1] != FnReadHolding)
        return std::nullopt;
    return OutstandingRead{request[0], std::uint16_t(request[4] * 256 + request[5])};
}

bool answersRead(const OutstandingRead& read, const ByteFrame& frame) {
    if (frame.size() < 5 || frame[1] != FnReadHolding)
        return false;
    if (read.station != 0 && frame[0] != read.station)
        return false;
    const std::size_t count = frame[2];
    if (count != 2 * std::size_t(read.registers) || frame.size() != 5 + count)
        return false;
    return CheckCRC(frame, std::int16_t(frame.size())); // at most 260 bytes
}
