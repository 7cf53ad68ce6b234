// CRC and frame test on any bytes and any count: GetCRC against a table-driven CRC-16 of the
// same polynomial, CheckCRC never reads past the frame, a completed frame passes, and any
// single flipped bit makes it fail.
#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "modbus/framecodec.h"

#include <array>

namespace {

// Modbus CRC-16 from a 256-entry table (reflected 0xA001, initial 0xFFFF): another method
// than the codec's bit-by-bit loop, so the two check each other.
std::uint16_t tableCrc(const ByteFrame& data, std::size_t count) {
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            t[i] = static_cast<std::uint16_t>(c);
        }
        return t;
    }();
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
    return crc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const auto nums = static_cast<std::int16_t>(in.u16());
    const std::size_t flipAt = in.u16();
    // Exactly as long as the input: a read past its end is caught by the address sanitizer.
    const ByteFrame frame = in.rest();

    // Any count, also past the frame's end or negative: an answer, no stray read.
    const bool passes = CheckCRC(frame, nums);
    if (nums >= 3 && static_cast<std::size_t>(nums) <= frame.size()) {
        const std::uint16_t crc = tableCrc(frame, static_cast<std::size_t>(nums) - 2);
        FUZZ_CHECK(passes == (frame[nums - 2] == (crc & 0xFF) && frame[nums - 1] == (crc >> 8)));
    } else if (nums < 3) {
        FUZZ_CHECK(!passes);
    }

    if (frame.size() > 32765)
        return 0;
    const auto n = static_cast<std::int16_t>(frame.size());
    std::uint8_t low = 0, high = 0;
    GetCRC(frame, n, low, high);
    const std::uint16_t crc = tableCrc(frame, frame.size());
    FUZZ_CHECK(low == (crc & 0xFF) && high == (crc >> 8));

    ByteFrame complete = frame;
    complete.push_back(low);
    complete.push_back(high);
    const auto total = static_cast<std::int16_t>(complete.size());
    FUZZ_CHECK(CheckCRC(complete, total) == (total >= 3));
    // Over a complete frame, CRC included, the CRC is zero.
    GetCRC(complete, total, low, high);
    FUZZ_CHECK(low == 0 && high == 0);
    // CRC-16 finds every single-bit error.
    if (total >= 3) {
        const std::size_t bit = flipAt % (complete.size() * 8);
        complete[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        FUZZ_CHECK(!CheckCRC(complete, total));
    }
    return 0;
}
