/*
 * Opens the latency device, writes a zero limit and keeps the descriptor until destruction,
 * because the request lasts only as long as the file is open. A repeated hold() after success does
 * nothing.
 */
#include "sim/wakelatency.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

WakeLatencyHold::~WakeLatencyHold() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<std::string> WakeLatencyHold::hold() {
    constexpr const char* kDevice = "/dev/cpu_dma_latency";
    if (m_fd >= 0)
        return std::nullopt;
    const int fd = ::open(kDevice, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string(kDevice) + ": " + std::strerror(errno);
    // The largest wake-up latency allowed, in µs, as a 32-bit binary value.
    const std::int32_t latencyUs = 0;
    if (::write(fd, &latencyUs, sizeof latencyUs) != sizeof latencyUs) {
        // The text is made before close, which may change errno.
        const std::string why = std::string(kDevice) + ": " + std::strerror(errno);
        ::close(fd);
        return why;
    }
    m_fd = fd;
    return std::nullopt;
}
