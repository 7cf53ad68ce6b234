#include "device/requestcatalogue.h"

namespace {

using VS = ValueSource;

// Each button sends the two address digits, its literal, then its value digits.
// clang-format off
constexpr std::array<RequestEntry, 26> catalogue{{
    // control     fn    literal                     kind                cleared
    //             value source        source controls                    guarded
    {"Command8",  0x03, " 03 00 28 00 01",          KindTempCh1,        {"CH1", ""},
                  VS::None,           {},                                false},
    {"Command9",  0x03, " 03 00 29 00 01",          KindTempCh2,        {"CH2", ""},
                  VS::None,           {},                                false},
    {"Command12", 0x03, " 03 00 28 00 02",          KindTempBoth,       {"CH1", "CH2"},
                  VS::None,           {},                                false},
    {"Command25", 0x03, " 03 00 05 00 01",          KindBoardTemp,      {},
                  VS::None,           {},                                false},
    {"Command20", 0x03, " 03 00 01 00 01",          KindStationAddress, {"fhGPRSaddr", ""},
                  VS::None,           {},                                false},
    {"Command7",  0x03, " 03 00 03 00 01",          KindLineSpeed,      {},
                  VS::None,           {},                                false},
    {"Command36", 0x03, " 03 00 21 00 01",          KindRandomId,       {"random_ID", ""},
                  VS::None,           {},                                false},
    {"Command27", 0x03, " 03 02 58 00 01",          KindSensorTypeCh1,  {"Array_type_CH1", ""},
                  VS::None,           {},                                false},
    {"Command40", 0x03, " 03 02 59 00 01",          KindSensorTypeCh2,  {"Array_type_CH2", ""},
                  VS::None,           {},                                false},
    {"Command11", 0x03, " 03 02 58 00 02",          KindSensorTypeBoth,
                  {"Array_type_CH1", "Array_type_CH2"},
                  VS::None,           {},                                false},
    {"Command2",  0x03, " 03 01 F4 00 01",          KindOffsetCh1,      {"just1", ""},
                  VS::None,           {},                                false},
    {"Command14", 0x03, " 03 01 F5 00 01",          KindOffsetCh2,      {"just2", ""},
                  VS::None,           {},                                false},
    {"Command22", 0x03, " 03 01 F4 00 02",          KindOffsetBoth,     {"just1", "just2"},
                  VS::None,           {},                                false},
    {"Command65", 0x03, " 03 00 08 00 01",          KindStopBits,       {"usart_stop", ""},
                  VS::None,           {},                                false},
    {"Command55", 0x03, " 03 00 09 00 01",          KindParity,         {"usart_PS", ""},
                  VS::None,           {},                                false},
    {"Command16", 0x06, " 06 01 0A 00 01",          KindNone,           {},
                  VS::None,           {},                                false},
    {"Command21", 0x06, " 06 00 01 ",               KindNone,           {},
                  VS::StationAddressBox, {"fhGPRSaddr", ""},             false},
    {"Command6",  0x06, " 06 00 03 00 ",            KindNone,           {},
                  VS::ListIndex,      {"bt", ""},                        true},
    {"Command64", 0x06, " 06 00 08 00 ",            KindNone,           {},
                  VS::ListIndex,      {"usart_stop", ""},                true},
    {"Command60", 0x06, " 06 00 09 00 ",            KindNone,           {},
                  VS::ListIndex,      {"usart_PS", ""},                  true},
    {"Command26", 0x06, " 06 02 58 00 ",            KindNone,           {},
                  VS::ListIndex,      {"Array_type_CH1", ""},            false},
    {"Command41", 0x06, " 06 02 59 00 ",            KindNone,           {},
                  VS::ListIndex,      {"Array_type_CH2", ""},            false},
    {"Command15", 0x10, " 10 02 58 00 02 04 00 ",   KindNone,           {},
                  VS::TwoListIndexes, {"Array_type_CH1", "Array_type_CH2"}, false},
    {"Command3",  0x06, " 06 01 F4 ",               KindNone,           {},
                  VS::OffsetBox,      {"just1", ""},                     false},
    {"Command13", 0x06, " 06 01 F5 ",               KindNone,           {},
                  VS::OffsetBox,      {"just2", ""},                     false},
    {"Command19", 0x10, " 10 01 F4 00 02 04 ",      KindNone,           {},
                  VS::TwoOffsetBoxes, {"just1", "just2"},                false},
}};
// clang-format on

int selectedIndex(const RequestInputs& in, std::string_view list) {
    if (list == "bt")
        return in.bt;
    if (list == "usart_stop")
        return in.usart_stop;
    if (list == "usart_PS")
        return in.usart_PS;
    if (list == "Array_type_CH1")
        return in.Array_type_CH1;
    if (list == "Array_type_CH2")
        return in.Array_type_CH2;
    return -1;
}

const std::string& boxText(const RequestInputs& in, std::string_view box) {
    if (box == "fhGPRSaddr")
        return in.fhGPRSaddr;
    if (box == "just2")
        return in.just2;
    return in.just1;
}

RequestError badNumber(std::string_view control, NumberError error, char decimalSeparator) {
    return {RequestError::BadNumber, std::string(control), error,
            numberErrorMessage(control, error, decimalSeparator)};
}

} // namespace

std::span<const RequestEntry> requestCatalogue() {
    return catalogue;
}

const RequestEntry* findRequest(std::string_view control) {
    for (const auto& entry : catalogue)
        if (entry.control == control)
            return &entry;
    return nullptr;
}

std::variant<std::string, RequestError> composeRequest(const RequestEntry& entry,
                                                       const RequestInputs& inputs) {
    const char sep = inputs.decimalSeparator;
    if (entry.guarded && selectedIndex(inputs, entry.sourceControls[0]) < 0)
        return RequestError{RequestError::MissingSelection,
                            std::string(entry.sourceControls[0]),
                            {},
                            "请先选择\r\n"};

    const auto address = readAddressNumber(inputs.Slaveaddr, sep);
    if (const auto* error = std::get_if<NumberError>(&address))
        return badNumber("Slaveaddr", *error, sep);
    std::string text = byteDigits(std::get<std::int32_t>(address));
    text += entry.literal;

    switch (entry.source) {
    case ValueSource::None:
        break;
    case ValueSource::StationAddressBox: {
        const auto n = readStationAddress(inputs.fhGPRSaddr, sep);
        if (const auto* error = std::get_if<NumberError>(&n))
            return badNumber("fhGPRSaddr", *error, sep);
        text += wordDigits(std::get<std::uint16_t>(n));
        break;
    }
    case ValueSource::ListIndex:
        text += byteDigits(selectedIndex(inputs, entry.sourceControls[0]));
        break;
    case ValueSource::TwoListIndexes:
        text += byteDigits(selectedIndex(inputs, entry.sourceControls[0])) + " 00 " +
                byteDigits(selectedIndex(inputs, entry.sourceControls[1]));
        break;
    case ValueSource::OffsetBox:
    case ValueSource::TwoOffsetBoxes: {
        const int boxes = entry.source == ValueSource::OffsetBox ? 1 : 2;
        for (int i = 0; i < boxes; ++i) {
            const auto box = entry.sourceControls[i];
            const auto tenths = readOffsetTenths(boxText(inputs, box), sep);
            if (const auto* error = std::get_if<NumberError>(&tenths))
                return badNumber(box, *error, sep);
            if (i > 0)
                text += ' ';
            text += wordDigits(static_cast<std::uint16_t>(std::get<std::int16_t>(tenths)));
        }
        break;
    }
    }
    return text;
}
