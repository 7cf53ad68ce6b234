// Cutting Modbus TCP ADUs from a stream a stranger writes: any bytes are cut as the header says
// (an ADU exactly as long as its length field, a header out of step called bad, less than an
// ADU left waiting), and a stream of built ADUs, however it is chunked, cuts back into exactly
// those ADUs. Matching and the MBAP guess never read past the bytes.
#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "modbus/mbapcodec.h"

#include <cstdint>
#include <vector>

namespace {

std::uint16_t wordAt(const ByteFrame& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The cut of `stream` against a plain reading of the header rules.
void checkCut(const ByteFrame& stream) {
    const MbapCut cut = cutMbapAdu(stream);
    if (stream.size() < 6) {
        FUZZ_CHECK(cut.kind == MbapCut::Kind::Incomplete);
        return;
    }
    const std::uint16_t length = wordAt(stream, 4);
    if (wordAt(stream, 2) != 0 || length < 2 || length > 254) {
        FUZZ_CHECK(cut.kind == MbapCut::Kind::Bad);
        FUZZ_CHECK(*cut.why != '\0');
        return;
    }
    if (stream.size() < 6u + length) {
        FUZZ_CHECK(cut.kind == MbapCut::Kind::Incomplete);
        return;
    }
    FUZZ_CHECK(cut.kind == MbapCut::Kind::Adu);
    FUZZ_CHECK(cut.size == 6u + length);
    FUZZ_CHECK(cut.adu.transactionId == wordAt(stream, 0));
    FUZZ_CHECK(cut.adu.unitId == stream[6]);
    FUZZ_CHECK(cut.adu.pdu == ByteFrame(stream.begin() + 7, stream.begin() + 6 + length));
    FUZZ_CHECK(!cut.adu.pdu.empty() && cut.adu.pdu.size() <= kMbapMaxPduLength);
    // Building it again gives the bytes it was cut from.
    FUZZ_CHECK(buildMbapAdu(cut.adu.transactionId, cut.adu.unitId, cut.adu.pdu) ==
               ByteFrame(stream.begin(), stream.begin() + static_cast<long>(cut.size)));
    const MbapMatch match = matchMbapReply(cut.adu, cut.adu.transactionId, cut.adu.unitId);
    FUZZ_CHECK(match == MbapMatch::Answers || match == MbapMatch::LengthMismatch);
    FUZZ_CHECK(matchMbapReply(cut.adu, cut.adu.transactionId ^ 1, cut.adu.unitId) ==
               MbapMatch::OtherTransaction);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t mode = in.byte();
    if (mode & 1) { // any bytes, cut as a road cuts them until it waits or gives up
        ByteFrame stream = in.rest();
        (void)looksLikeMbap(stream);
        for (;;) {
            checkCut(stream);
            const MbapCut cut = cutMbapAdu(stream);
            if (cut.kind != MbapCut::Kind::Adu)
                break;
            stream.erase(stream.begin(), stream.begin() + static_cast<long>(cut.size));
        }
        return 0;
    }
    // Built ADUs, delivered in chunks of the input's choosing.
    std::vector<MbapAdu> sent;
    ByteFrame wire;
    while (!in.empty() && sent.size() < 16) {
        MbapAdu adu{in.u16(), in.byte(), {}};
        adu.pdu = in.bytes(std::size_t(in.intIn(1, int(kMbapMaxPduLength))));
        if (adu.pdu.empty())
            adu.pdu.push_back(0x03);
        const ByteFrame bytes = buildMbapAdu(adu.transactionId, adu.unitId, adu.pdu);
        wire.insert(wire.end(), bytes.begin(), bytes.end());
        sent.push_back(std::move(adu));
    }
    std::vector<MbapAdu> got;
    ByteFrame stream;
    std::size_t at = 0;
    std::size_t chunk = 1 + (mode >> 1);
    while (at < wire.size()) {
        const std::size_t n = std::min(chunk, wire.size() - at);
        stream.insert(stream.end(), wire.begin() + static_cast<long>(at),
                      wire.begin() + static_cast<long>(at + n));
        at += n;
        chunk = chunk * 3 % 61 + 1;
        for (;;) {
            const MbapCut cut = cutMbapAdu(stream);
            FUZZ_CHECK(cut.kind != MbapCut::Kind::Bad);
            if (cut.kind == MbapCut::Kind::Incomplete)
                break;
            got.push_back(cut.adu);
            stream.erase(stream.begin(), stream.begin() + static_cast<long>(cut.size));
        }
    }
    FUZZ_CHECK(stream.empty());
    FUZZ_CHECK(got.size() == sent.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        FUZZ_CHECK(got[i].transactionId == sent[i].transactionId);
        FUZZ_CHECK(got[i].unitId == sent[i].unitId);
        FUZZ_CHECK(got[i].pdu == sent[i].pdu);
    }
    return 0;
}
