// The reply decoder on any bytes under every kind (and any other 32-bit kind): it touches
// only the controls of its kind, reads no byte on or past the CRC, selects only entries
// that exist, writes value texts of the right form, and changes DecodedValue only to a
// signed register value of the reply. With it the matching of a reply to the outstanding
// read: only a complete read reply from the station asked (any station after a read sent to
// address 0) with the register count asked and a good CRC answers it.
#include "device/pendingkind.h"
#include "device/registermap.h"
#include "device/replydecoder.h"
#include "device/replymatch.h"
#include "fuzzcheck.h"
#include "fuzzinput.h"

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <string_view>

namespace {

struct KindControls {
    std::int32_t kind;
    std::set<std::string_view> controls;
};

const std::array<KindControls, 16> kinds{{
    {KindNone, {}},
    {KindTempCh1, {"CH1"}},
    {KindTempCh2, {"CH2"}},
    {KindTempBoth, {"CH1", "CH2"}},
    {KindBoardTemp, {"NtcTemp"}},
    {KindStationAddress, {"fhGPRSaddr"}},
    {KindLineSpeed, {"bt"}},
    {KindRandomId, {"random_ID"}},
    {KindSensorTypeCh1, {"Array_type_CH1"}},
    {KindSensorTypeCh2, {"Array_type_CH2"}},
    {KindSensorTypeBoth, {"Array_type_CH1", "Array_type_CH2"}},
    {KindOffsetCh1, {"just1"}},
    {KindOffsetCh2, {"just2"}},
    {KindOffsetBoth, {"just1", "just2"}},
    {KindStopBits, {"usart_stop"}},
    {KindParity, {"usart_PS"}},
}};

// "-"? digits, then optionally the separator and one digit (tenths), no leading zero but
// a lone one, no "-0".
bool isValueText(const std::string& text, char separator) {
    std::string_view t = text;
    const bool negative = !t.empty() && t.front() == '-';
    if (negative)
        t.remove_prefix(1);
    const auto point = t.find(separator);
    const std::string_view whole = t.substr(0, point);
    if (whole.empty() || whole.size() > 4 || (whole.size() > 1 && whole.front() == '0'))
        return false;
    for (char c : whole)
        if (c < '0' || c > '9')
            return false;
    if (point != std::string_view::npos) {
        const std::string_view tenth = t.substr(point + 1);
        if (tenth.size() != 1 || tenth[0] < '1' || tenth[0] > '9')
            return false;
    } else if (negative && whole == "0") {
        return false;
    }
    return true;
}

// The signed value of the register bytes hi, hi + 1, if both lie before the CRC.
std::optional<int> signedWord(const ByteFrame& reply, std::size_t hi) {
    if (reply.size() < 2 || hi + 1 >= reply.size() - 2)
        return std::nullopt;
    const int word = reply[hi] * 256 + reply[hi + 1];
    return word > 32767 ? word - 65536 : word;
}

ByteFrame withCrc(ByteFrame frame) {
    const auto n = frame.size();
    frame.resize(n + 2);
    GetCRC(frame, static_cast<std::int16_t>(n), frame[n], frame[n + 1]);
    return frame;
}

void checkMatching(const OutstandingRead& read, const ByteFrame& reply) {
    const std::size_t count = 2u * read.registers;
    if (answersRead(read, reply))
        FUZZ_CHECK(reply.size() == 5 + count && reply[1] == 0x03 && reply[2] == count &&
                   (read.station == 0 || reply[0] == read.station) &&
                   CheckCRC(reply, static_cast<std::int16_t>(reply.size())));

    // The read as a request frame gives the read back; a write is no read.
    const ByteFrame request =
        withCrc({read.station, 0x03, 0x00, 0x28, static_cast<std::uint8_t>(read.registers >> 8),
                 static_cast<std::uint8_t>(read.registers & 0xFF)});
    FUZZ_CHECK(outstandingRead(request) == read);
    ByteFrame write = request;
    write[1] = 0x06;
    FUZZ_CHECK(!outstandingRead(withCrc(ByteFrame(write.begin(), write.begin() + 6))));

    // The right answer, made from the reply's bytes, and the same answer one step wrong.
    const std::uint8_t from = read.station != 0 ? read.station : (reply.empty() ? 7 : reply[0]);
    ByteFrame answer{from, 0x03, static_cast<std::uint8_t>(count)};
    for (std::size_t i = 0; i < count; ++i)
        answer.push_back(i < reply.size() ? reply[i] : static_cast<std::uint8_t>(i));
    FUZZ_CHECK(answersRead(read, withCrc(answer)));
    if (read.station != 0) {
        ByteFrame other = answer;
        other[0] = static_cast<std::uint8_t>(read.station + 1);
        FUZZ_CHECK(!answersRead(read, withCrc(other)));
    }
    ByteFrame longer = answer;
    longer[2] = static_cast<std::uint8_t>(count + 2);
    longer.insert(longer.end(), {0, 0});
    FUZZ_CHECK(!answersRead(read, withCrc(longer)));
    ByteFrame echo = answer;
    echo[1] = 0x06;
    FUZZ_CHECK(!answersRead(read, withCrc(echo)));
    ByteFrame broken = withCrc(answer);
    broken.back() ^= 0x01;
    FUZZ_CHECK(!answersRead(read, broken));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t pick = in.byte();
    // Mostly a kind of the table; otherwise any 32-bit value.
    const std::int32_t kind =
        pick < 0xF0 ? kinds[pick % kinds.size()].kind : static_cast<std::int32_t>(in.u32());
    const char separator = in.flag() ? ',' : '.';
    // DecodedValue is always a signed register value (or its start value 0).
    const float before = static_cast<float>(static_cast<std::int16_t>(in.u16()));
    // The outstanding read: station (0 = broadcast) and register count.
    const std::uint8_t station = in.byte();
    const std::uint16_t registers = in.byte() % 126;
    const ByteFrame reply = in.rest();

    checkMatching(OutstandingRead{station, registers}, reply);

    const DecodeResult result = decodeReply(kind, reply, before, separator);

    std::set<std::string_view> allowed;
    for (const auto& k : kinds)
        if (k.kind == kind)
            allowed = k.controls;
    const bool exception = reply.size() >= 2 && (reply[1] & 0x80) != 0;
    if (exception)
        FUZZ_CHECK(result.updates.empty());
    // No kind writes more updates than it has steps.
    FUZZ_CHECK(result.updates.size() <= 2);

    std::set<float> signedValues{before};
    for (std::size_t hi : {3u, 5u})
        if (const auto v = signedWord(reply, hi))
            signedValues.insert(static_cast<float>(*v));
    FUZZ_CHECK(signedValues.count(result.decodedValue) == 1);

    for (const auto& update : result.updates) {
        FUZZ_CHECK(allowed.count(update.control) == 1);
        FUZZ_CHECK(update.text.has_value() != update.select.has_value());
        const int entries = listSize(update.control);
        if (update.select) {
            FUZZ_CHECK(entries > 0 && *update.select >= 0 && *update.select < entries);
        } else if (update.control == "fhGPRSaddr" || update.control == "random_ID") {
            const auto v = signedWord(reply, 3);
            FUZZ_CHECK(v && *update.text == std::to_string(*v & 0xFFFF));
        } else {
            FUZZ_CHECK(entries == 0);
            const bool temperature =
                update.control == "CH1" || update.control == "CH2" || update.control == "NtcTemp";
            if (*update.text == "错误")
                FUZZ_CHECK(temperature && signedValues.count(MeasurementError) == 1);
            else
                FUZZ_CHECK(isValueText(*update.text, separator));
        }
    }
    return 0;
}
