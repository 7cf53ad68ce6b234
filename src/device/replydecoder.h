#pragma once

#include "modbus/framecodec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One change to a control of the main window: set its text, or select an entry of a list.
// A selection of btUnsupportedIndex in `bt` is passed on as it is; the list's guard moves it.
struct FieldUpdate {
    std::string_view control;
    std::optional<std::string> text;
    std::optional<int> select;
    bool operator==(const FieldUpdate&) const = default;
};

struct DecodeResult {
    std::vector<FieldUpdate> updates; // in the order they are applied
    float decodedValue = 0;           // the window's new DecodedValue
};

// Decodes a reply under the pending kind (any 32-bit value; kinds without a decode give no
// update). The caller has already dropped replies of fewer than 2 bytes or with a bad CRC and
// logs the reply itself; this function never tests the CRC and is safe on any bytes.
// - An exception reply (function code with 0x80 set) gives no update.
// - Register bytes are read only before the two CRC bytes; a step that wants a byte on or past
//   them, a selection outside its list, fails alone: its field gets no update, other steps run.
// - decodedValue is the previous DecodedValue; it changes only on a successful signed read.
DecodeResult decodeReply(std::int32_t pendingKind, const ByteFrame& reply, float decodedValue,
                         char decimalSeparator);
