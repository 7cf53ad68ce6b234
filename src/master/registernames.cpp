/*
 * Groups registers into runs of consecutive addresses: null, unreadable and repeated entries are
 * left out, the rest sorted by address and joined in one pass.
 */
#include "master/registernames.h"

#include <algorithm>

std::vector<ReadSpan> readSpans(const std::vector<const RegisterName*>& names) {
    std::vector<const RegisterName*> wanted;
    for (const RegisterName* reg : names)
        if (reg && reg->readable && std::find(wanted.begin(), wanted.end(), reg) == wanted.end())
            wanted.push_back(reg);
    std::sort(wanted.begin(), wanted.end(),
              [](const RegisterName* a, const RegisterName* b) { return a->address < b->address; });
    std::vector<ReadSpan> spans;
    // Addresses 3, 4 and 7 give two spans: first 3 with two registers, as 3 + 1 equals 4, then
    // first 7 with one.
    for (const RegisterName* reg : wanted) {
        // Every register between is in the map only when the addresses follow each other.
        if (!spans.empty() && spans.back().first + spans.back().registers.size() == reg->address)
            spans.back().registers.push_back(reg);
        else
            spans.push_back({reg->address, {reg}});
    }
    return spans;
}
