#include "modbus/hexexcerpt.h"

std::string hexExcerpt(const ByteFrame& bytes, std::size_t shown) {
    if (bytes.size() <= shown)
        return GetHEXString(bytes);
    const auto head = ByteFrame(bytes.begin(), bytes.begin() + static_cast<long>(shown));
    const std::size_t more = bytes.size() - shown;
    std::string text = GetHEXString(head);
    if (!text.empty())
        text += ' ';
    text += '(' + std::to_string(more) + (more == 1 ? " more byte)" : " more bytes)");
    return text;
}
