#include "device/replydecoder.h"

#include "device/pendingkind.h"
#include "device/registermap.h"
#include "device/valuetext.h"

namespace {

class Decoder {
public:
    Decoder(const ByteFrame& reply, float decodedValue, char decimalSeparator)
        : reply_(reply), dataEnd_(reply.size() >= 2 ? reply.size() - 2 : 0),
          separator_(decimalSeparator) {
        result_.decodedValue = decodedValue;
    }

    // Signed tenths from bytes hi, hi + 1 into DecodedValue, then its value text.
    void signedValue(std::string_view control, std::size_t hi, bool errorTest) {
        const auto word = wordAt(hi);
        if (!word)
            return;
        const int value = *word > 32767 ? *word - 65536 : *word;
        result_.decodedValue = static_cast<float>(value);
        const bool failed = errorTest && value == MeasurementError;
        result_.updates.push_back(
            {control, failed ? std::string("错误") : valueText(result_.decodedValue, separator_),
             std::nullopt});
    }

    void unsignedValue(std::string_view control, std::size_t hi) {
        if (const auto word = wordAt(hi))
            result_.updates.push_back({control, std::to_string(*word), std::nullopt});
    }

    // The register value is the entry's position; one outside the list selects nothing.
    void index(std::string_view control, std::optional<int> value) {
        if (value && *value >= 0 && *value < listSize(control))
            result_.updates.push_back({control, std::nullopt, *value});
    }

    std::optional<int> byteAt(std::size_t i) const {
        if (i >= dataEnd_)
            return std::nullopt;
        return reply_[i];
    }
    std::optional<int> wordAt(std::size_t hi) const {
        const auto high = byteAt(hi);
        const auto low = byteAt(hi + 1);
        if (!high || !low)
            return std::nullopt;
        return *high * 256 + *low;
    }

    DecodeResult result() { return std::move(result_); }

private:
    const ByteFrame& reply_;
    std::size_t dataEnd_; // the CRC's two bytes and anything after them hold no register
    char separator_;
    DecodeResult result_;
};

} // namespace

DecodeResult decodeReply(std::int32_t pendingKind, const ByteFrame& reply, float decodedValue,
                         char decimalSeparator) {
    Decoder d(reply, decodedValue, decimalSeparator);
    // An exception reply carries an exception code, not registers.
    if (reply.size() >= 2 && (reply[1] & 0x80) != 0)
        return d.result();

    switch (pendingKind) {
    case KindTempCh1:
        d.signedValue("CH1", 3, true);
        break;
    case KindTempCh2:
        d.signedValue("CH2", 3, true);
        break;
    case KindTempBoth:
        d.signedValue("CH1", 3, true);
        d.signedValue("CH2", 5, true);
        break;
    case KindBoardTemp:
        d.signedValue("NtcTemp", 3, true);
        break;
    case KindStationAddress:
        d.unsignedValue("fhGPRSaddr", 3);
        break;
    case KindLineSpeed:
        d.index("bt", d.byteAt(4));
        break;
    case KindRandomId:
        d.unsignedValue("random_ID", 3);
        break;
    case KindSensorTypeCh1:
        d.index("Array_type_CH1", d.wordAt(3));
        break;
    case KindSensorTypeCh2:
        d.index("Array_type_CH2", d.wordAt(3));
        break;
    case KindSensorTypeBoth:
        d.index("Array_type_CH1", d.byteAt(4));
        d.index("Array_type_CH2", d.byteAt(6));
        break;
    case KindOffsetCh1:
        d.signedValue("just1", 3, false);
        break;
    case KindOffsetCh2:
        d.signedValue("just2", 3, false);
        break;
    case KindOffsetBoth:
        d.signedValue("just1", 3, false);
        d.signedValue("just2", 5, false);
        break;
    case KindStopBits:
        d.index("usart_stop", d.byteAt(4));
        break;
    case KindParity:
        d.index("usart_PS", d.byteAt(4));
        break;
    default: // writes and any other kind: the reply is only logged
        break;
    }
    return d.result();
}
