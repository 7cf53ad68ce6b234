#pragma once

#include "device/registertable.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The companion programs name registers as the device's register table does.
using RegisterName = RegisterEntry;

// In the order `read all` shows them.
inline std::span<const RegisterName> registerNames() {
    return registerTable;
}
inline const RegisterName* findRegisterName(std::string_view name) {
    return findRegister(name);
}

// Registers read together: consecutive addresses of the map in one request.
struct ReadSpan {
    std::uint16_t first = 0;
    std::vector<const RegisterName*> registers; // at first, first + 1, ...
};
// The spans that cover `names` (readable ones, each once), in address order.
std::vector<ReadSpan> readSpans(const std::vector<const RegisterName*>& names);
