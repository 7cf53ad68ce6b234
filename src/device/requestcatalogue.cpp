#include "device/requestcatalogue.h"

#include "device/registertable.h"
#include "modbus/rtuadu.h"

namespace {

using VS = ValueSource;

consteval std::uint16_t at(std::string_view name) {
    return registerNamed(name).address;
}

// Each button sends the station, its function and register, then the count or the value.
// A 0x06 write without a value source writes its register's one accepted value.
// clang-format off
constexpr std::array<RequestEntry, 26> catalogue{{
    // control     fn    register                 count  kind                cleared
    //             value source        source controls                    guarded
    {"Command8",  0x03, at("temp-ch1"),           1, KindTempCh1,        {"CH1", ""},
                  VS::None,           {},                                false},
    {"Command9",  0x03, at("temp-ch2"),           1, KindTempCh2,        {"CH2", ""},
                  VS::None,           {},                                false},
    {"Command12", 0x03, at("temp-ch1"),           2, KindTempBoth,       {"CH1", "CH2"},
                  VS::None,           {},                                false},
    {"Command25", 0x03, at("board-temp"),         1, KindBoardTemp,      {},
                  VS::None,           {},                                false},
    {"Command20", 0x03, at("station-address"),    1, KindStationAddress, {"fhGPRSaddr", ""},
                  VS::None,           {},                                false},
    {"Command7",  0x03, at("line-speed"),         1, KindLineSpeed,      {},
                  VS::None,           {},                                false},
    {"Command36", 0x03, at("random-id"),          1, KindRandomId,       {"random_ID", ""},
                  VS::None,           {},                                false},
    {"Command27", 0x03, at("sensor-type-ch1"),    1, KindSensorTypeCh1,  {"Array_type_CH1", ""},
                  VS::None,           {},                                false},
    {"Command40", 0x03, at("sensor-type-ch2"),    1, KindSensorTypeCh2,  {"Array_type_CH2", ""},
                  VS::None,           {},                                false},
    {"Command11", 0x03, at("sensor-type-ch1"),    2, KindSensorTypeBoth,
                  {"Array_type_CH1", "Array_type_CH2"},
                  VS::None,           {},                                false},
    {"Command2",  0x03, at("offset-ch1"),         1, KindOffsetCh1,      {"just1", ""},
                  VS::None,           {},                                false},
    {"Command14", 0x03, at("offset-ch2"),         1, KindOffsetCh2,      {"just2", ""},
                  VS::None,           {},                                false},
    {"Command22", 0x03, at("offset-ch1"),         2, KindOffsetBoth,     {"just1", "just2"},
                  VS::None,           {},                                false},
    {"Command65", 0x03, at("stop-bits"),          1, KindStopBits,       {"usart_stop", ""},
                  VS::None,           {},                                false},
    {"Command55", 0x03, at("parity"),             1, KindParity,         {"usart_PS", ""},
                  VS::None,           {},                                false},
    {"Command16", 0x06, at("setting-mode"),       1, KindNone,           {},
                  VS::None,           {},                                false},
    {"Command21", 0x06, at("station-address"),    1, KindNone,           {},
                  VS::StationAddressBox, {"fhGPRSaddr", ""},             false},
    {"Command6",  0x06, at("line-speed"),         1, KindNone,           {},
                  VS::ListIndex,      {"bt", ""},                        true},
    {"Command64", 0x06, at("stop-bits"),          1, KindNone,           {},
                  VS::ListIndex,      {"usart_stop", ""},                true},
    {"Command60", 0x06, at("parity"),             1, KindNone,           {},
                  VS::ListIndex,      {"usart_PS", ""},                  true},
    {"Command26", 0x06, at("sensor-type-ch1"),    1, KindNone,           {},
                  VS::ListIndex,      {"Array_type_CH1", ""},            false},
    {"Command41", 0x06, at("sensor-type-ch2"),    1, KindNone,           {},
                  VS::ListIndex,      {"Array_type_CH2", ""},            false},
    {"Command15", 0x10, at("sensor-type-ch1"),    2, KindNone,           {},
                  VS::TwoListIndexes, {"Array_type_CH1", "Array_type_CH2"}, false},
    {"Command3",  0x06, at("offset-ch1"),         1, KindNone,           {},
                  VS::OffsetBox,      {"just1", ""},                     false},
    {"Command13", 0x06, at("offset-ch2"),         1, KindNone,           {},
                  VS::OffsetBox,      {"just2", ""},                     false},
    {"Command19", 0x10, at("offset-ch1"),         2, KindNone,           {},
                  VS::TwoOffsetBoxes, {"just1", "just2"},                false},
}};
// clang-format on

// Every register a button reads or writes is in the table, readable for a read and writable for
// a write; a write without a value source has one value to write.
constexpr bool inTheTable(const RequestEntry& entry) {
    for (std::uint16_t i = 0; i < entry.count; ++i) {
        const int row = registerIndexAt(std::uint16_t(entry.address + i));
        if (row < 0 ||
            (entry.function == 0x03 ? !registerTable[row].readable : !registerTable[row].writable))
            return false;
    }
    const RegisterEntry& first = registerTable[registerIndexAt(entry.address)];
    return entry.function != 0x06 || entry.source != VS::None || first.low == first.high;
}
constexpr bool catalogueInTheTable() {
    for (const RequestEntry& entry : catalogue)
        if (!inTheTable(entry))
            return false;
    return true;
}
static_assert(catalogueInTheTable());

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

std::variant<CatalogueRequest, RequestError> buildRequest(const RequestEntry& entry,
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
    // The station byte is the number modulo 256 (two's complement for negatives).
    const auto station = static_cast<std::uint8_t>(std::get<std::int32_t>(address) & 0xFF);
    if (entry.function == 0x03)
        return CatalogueRequest{station, Pdu::readRegisters(entry.address, entry.count)};

    // The words written; a list's word is its selected index in the low byte.
    std::array<std::uint16_t, 2> words{};
    const auto listWord = [&](int i) {
        return std::uint16_t(selectedIndex(inputs, entry.sourceControls[i]) & 0xFF);
    };
    switch (entry.source) {
    case ValueSource::None:
        words[0] = std::uint16_t(findRegisterAt(entry.address)->low);
        break;
    case ValueSource::StationAddressBox: {
        const auto n = readStationAddress(inputs.fhGPRSaddr, sep);
        if (const auto* error = std::get_if<NumberError>(&n))
            return badNumber("fhGPRSaddr", *error, sep);
        words[0] = std::get<std::uint16_t>(n);
        break;
    }
    case ValueSource::ListIndex:
    case ValueSource::TwoListIndexes:
        for (std::size_t i = 0; i < entry.count; ++i)
            words[i] = listWord(int(i));
        break;
    case ValueSource::OffsetBox:
    case ValueSource::TwoOffsetBoxes:
        for (std::size_t i = 0; i < entry.count; ++i) {
            const auto box = entry.sourceControls[i];
            const auto tenths = readOffsetTenths(boxText(inputs, box), sep);
            if (const auto* error = std::get_if<NumberError>(&tenths))
                return badNumber(box, *error, sep);
            words[i] = static_cast<std::uint16_t>(std::get<std::int16_t>(tenths));
        }
        break;
    }
    if (entry.function == 0x10)
        return CatalogueRequest{
            station, Pdu::writeRegisters(entry.address, std::span(words.data(), entry.count))};
    return CatalogueRequest{station, Pdu::writeRegister(entry.address, words[0])};
}

ByteFrame CatalogueRequest::frame() const {
    return rtuFrame(station, pdu);
}

std::variant<std::string, RequestError> composeRequest(const RequestEntry& entry,
                                                       const RequestInputs& inputs) {
    auto built = buildRequest(entry, inputs);
    if (auto* error = std::get_if<RequestError>(&built))
        return std::move(*error);
    const CatalogueRequest& request = std::get<CatalogueRequest>(built);
    ByteFrame bytes{request.station};
    const ByteFrame pdu = request.pdu.bytes();
    bytes.insert(bytes.end(), pdu.begin(), pdu.end());
    return GetHEXString(bytes);
}
