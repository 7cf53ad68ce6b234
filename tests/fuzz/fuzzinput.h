#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Reads a fuzz input as a sequence of small choices. Past the end every read gives zeros, so
// a short input is still a complete (if dull) script.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_at >= m_size; }
    std::size_t remaining() const { return m_at < m_size ? m_size - m_at : 0; }

    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) << 16 | u16(); }
    bool flag() { return (byte() & 1) != 0; }
    // A number from low to high inclusive (high - low below 65536).
    int intIn(int low, int high) {
        const auto span = static_cast<unsigned>(high - low) + 1u;
        const unsigned raw = span <= 256 ? byte() : u16();
        return low + static_cast<int>(raw % span);
    }
    // Up to `count` bytes (fewer at the end of the input).
    std::vector<std::uint8_t> bytes(std::size_t count) {
        const std::size_t n = count < remaining() ? count : remaining();
        std::vector<std::uint8_t> out(m_data + m_at, m_data + m_at + n);
        m_at += n;
        return out;
    }
    std::vector<std::uint8_t> rest() { return bytes(remaining()); }
    std::string_view restText() {
        const std::string_view text(reinterpret_cast<const char*>(m_data + m_at), remaining());
        m_at = m_size;
        return text;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};
