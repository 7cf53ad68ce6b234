#pragma once

#include "device/operatornumber.h"
#include "device/pendingkind.h"
#include "modbus/pdu.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// Where a write button takes the words it writes.
enum class ValueSource {
    None,              // the register's one accepted value
    StationAddressBox, // fhGPRSaddr's number
    ListIndex,         // one list's selected index in the low byte
    TwoListIndexes,    // each list's selected index in the low byte of its word
    OffsetBox,         // one offset box's tenths
    TwoOffsetBoxes,    // just1's tenths, then just2's
};

// One of the 26 request buttons.
struct RequestEntry {
    std::string_view control;                // the button's object name, e.g. "Command8"
    std::uint8_t function;                   // 0x03, 0x06 or 0x10
    std::uint16_t address;                   // the first register, as the register table has it
    std::uint16_t count;                     // registers read (0x03) or written (0x10); 1 for 0x06
    PendingKind kind;                        // PendingKind once the request is formed
    std::array<std::string_view, 2> cleared; // controls blanked before sending ("" = none)
    ValueSource source;
    std::array<std::string_view, 2> sourceControls; // controls read for the value ("" = none)
    bool guarded; // refused with "请先选择" when the source list has no selection
};

std::span<const RequestEntry> requestCatalogue();
// The entry of a button, or nullptr for any other control name.
const RequestEntry* findRequest(std::string_view control);

// What the window holds when a button is pressed: the box texts and the selected indexes of
// the lists (-1 when nothing is selected), with the user's decimal separator.
struct RequestInputs {
    std::string Slaveaddr = "0";
    std::string fhGPRSaddr = "1";
    std::string just1 = "0";
    std::string just2 = "0";
    int bt = -1;
    int usart_stop = -1;
    int usart_PS = -1;
    int Array_type_CH1 = -1;
    int Array_type_CH2 = -1;
    char decimalSeparator = '.';
};

// Why no request was formed. A guarded list without selection gives MissingSelection with the
// message "请先选择\r\n" (shown without icon); a bad number names the box and what it accepts.
struct RequestError {
    enum Kind { MissingSelection, BadNumber } kind;
    std::string control;  // the list or box at fault
    NumberError number{}; // for BadNumber
    std::string message;  // text for the operator's message box
    bool operator==(const RequestError&) const = default;
};

// A button's request: the station and the PDU, built by the builder every program uses.
struct CatalogueRequest {
    std::uint8_t station = 0;
    Pdu pdu;
    // As it goes on the line, CRC included.
    ByteFrame frame() const;
};

// The request of a button, or why none may be formed. Build before touching PendingKind or the
// fields: on an error the button does nothing else.
std::variant<CatalogueRequest, RequestError> buildRequest(const RequestEntry& entry,
                                                          const RequestInputs& inputs);

// The request as hex text without CRC (station, function, register, then the count for a read,
// the value for a 0x06 write, or count, byte count and values for a 0x10 write), e.g.
// "01 03 00 28 00 01", or why none may be formed: buildRequest's bytes as text.
std::variant<std::string, RequestError> composeRequest(const RequestEntry& entry,
                                                       const RequestInputs& inputs);
