#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// A COM port on the Win32 communications API, used synchronously: reads never wait (they hand
// out what the driver holds), writes wait at most their timeout. Qt's Windows serial backend
// drives the port with overlapped I/O on a completion port, which Wine 8 cannot serve on a
// pseudo-terminal (its WaitCommEvent either completes at once with no event or blocks in the
// call); these calls behave alike on Windows and under Wine.
class WinCommPort {
public:
    enum class Parity { None, Odd, Even };
    enum class StopBits { One, OneAndHalf, Two };
    enum class Flow { None, Hardware, Software };

    WinCommPort() = default;
    ~WinCommPort();
    WinCommPort(const WinCommPort&) = delete;
    WinCommPort& operator=(const WinCommPort&) = delete;

    // The name CreateFile takes for a port: "COM5" -> "\\.\COM5" (needed from COM10 on, and
    // right for every number); a name already in that form is kept.
    static QString systemName(const QString& name);

    // Opens the port exclusively at 9600 bit/s, 8N1, no flow control, with DTR and RTS raised
    // where the port has them. On failure the system's reason.
    std::optional<QString> open(const QString& name);
    void close();
    bool isOpen() const { return m_handle != nullptr; }
    // Whether a read or write failed since the open: the device went away.
    bool isGone() const { return m_gone; }

    std::optional<QString> setLine(std::int32_t baud, int dataBits, Parity parity,
                                   StopBits stopBits);
    std::optional<QString> setFlow(Flow flow);
    // A port without modem lines (a virtual port; a pseudo-terminal under Wine) refuses these
    // with ERROR_NOT_SUPPORTED: that counts as done, there is nothing to raise.
    std::optional<QString> setDtr(bool on);
    std::optional<QString> setRts(bool on);
    std::int32_t baud() const { return m_line.baud; }

    // The total write timeout; 0 waits until the driver has taken the bytes.
    void setWriteTimeoutMs(std::uint32_t ms);
    std::uint32_t writeTimeoutMs() const { return m_writeTimeoutMs; }

    // Bytes read into `buffer`, at most `length`, 0 when nothing waits; -1 when the read
    // failed (the port is then gone).
    int read(char* buffer, int length);
    // Bytes written, -1 when the write failed (the port is then gone).
    int write(const char* buffer, int length);
    // Bytes waiting in the driver's input queue.
    int queuedBytes() const;
    // Drops what waits in the driver, in and out.
    void purge();

    // The text of the latest failure.
    const QString& errorString() const { return m_error; }

private:
    std::optional<QString> fail(const QString& what);
    std::optional<QString> applyTimeouts();
    std::optional<QString> applyState();

    struct Line {
        std::int32_t baud = 9600;
        int dataBits = 8;
        Parity parity = Parity::None;
        StopBits stopBits = StopBits::One;
        Flow flow = Flow::None;
    };

    void* m_handle = nullptr; // HANDLE
    QString m_name;
    QString m_error;
    Line m_line;
    std::uint32_t m_writeTimeoutMs = 0;
    bool m_gone = false;
};
