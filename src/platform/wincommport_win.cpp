#include "platform/wincommport_win.h"

#include <QCoreApplication>

#include <windows.h>

namespace {

HANDLE handleOf(void* handle) {
    return static_cast<HANDLE>(handle);
}

// The driver's queues: one second of the fastest line the module speaks, and a few frames out.
constexpr DWORD kInputQueueBytes = 20480;
constexpr DWORD kOutputQueueBytes = 4096;

} // namespace

WinCommPort::~WinCommPort() {
    close();
}

QString WinCommPort::systemName(const QString& name) {
    if (name.startsWith(QLatin1String("\\\\.\\")))
        return name;
    return QLatin1String("\\\\.\\") + name;
}

std::optional<QString> WinCommPort::fail(const QString& what) {
    m_error = what + QLatin1String(": ") + qt_error_string(int(GetLastError()));
    return m_error;
}

std::optional<QString> WinCommPort::open(const QString& name) {
    close();
    m_name = name;
    m_gone = false;
    const QString system = systemName(name);
    HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(system.utf16()), GENERIC_READ | GENERIC_WRITE,
                    0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        m_error = qt_error_string(int(GetLastError()));
        return m_error;
    }
    m_handle = handle;
    SetupComm(handle, kInputQueueBytes, kOutputQueueBytes);
    m_line = Line{};
    std::optional<QString> why = applyState();
    if (!why)
        why = applyTimeouts();
    if (!why)
        why = setDtr(true);
    if (!why)
        why = setRts(true);
    if (why) {
        close();
        return why;
    }
    purge();
    return std::nullopt;
}

void WinCommPort::close() {
    if (m_handle)
        CloseHandle(handleOf(m_handle));
    m_handle = nullptr;
}

std::optional<QString> WinCommPort::setLine(std::int32_t baud, int dataBits, Parity parity,
                                            StopBits stopBits) {
    const Line before = m_line;
    m_line = {baud, dataBits, parity, stopBits, m_line.flow};
    if (const auto why = applyState()) {
        m_line = before;
        return why;
    }
    return std::nullopt;
}

std::optional<QString> WinCommPort::setFlow(Flow flow) {
    const Line before = m_line;
    m_line.flow = flow;
    if (const auto why = applyState()) {
        m_line = before;
        return why;
    }
    return std::nullopt;
}

// The whole state is written each time, never read back first: GetCommState fails on a
// pseudo-terminal under Wine (it reads the modem lines, which a pty lacks).
std::optional<QString> WinCommPort::applyState() {
    if (!m_handle)
        return m_error = QStringLiteral("not open");
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = DWORD(m_line.baud);
    dcb.ByteSize = BYTE(m_line.dataBits);
    dcb.fBinary = TRUE;
    dcb.fParity = m_line.parity != Parity::None;
    dcb.Parity = m_line.parity == Parity::Odd    ? ODDPARITY
                 : m_line.parity == Parity::Even ? EVENPARITY
                                                 : NOPARITY;
    dcb.StopBits = m_line.stopBits == StopBits::Two          ? TWOSTOPBITS
                   : m_line.stopBits == StopBits::OneAndHalf ? ONE5STOPBITS
                                                             : ONESTOPBIT;
    const bool hardware = m_line.flow == Flow::Hardware;
    const bool software = m_line.flow == Flow::Software;
    dcb.fOutxCtsFlow = hardware;
    dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = software;
    dcb.fInX = software;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    // Errors never stop the line: a bad character is the framing's to notice.
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(handleOf(m_handle), &dcb))
        return fail(QStringLiteral("cannot set the line to %1 bit/s").arg(m_line.baud));
    return std::nullopt;
}

std::optional<QString> WinCommPort::setDtr(bool on) {
    if (!m_handle)
        return m_error = QStringLiteral("not open");
    if (EscapeCommFunction(handleOf(m_handle), on ? SETDTR : CLRDTR) ||
        GetLastError() == ERROR_NOT_SUPPORTED)
        return std::nullopt;
    return fail(QStringLiteral("cannot set DTR"));
}

std::optional<QString> WinCommPort::setRts(bool on) {
    if (!m_handle)
        return m_error = QStringLiteral("not open");
    if (EscapeCommFunction(handleOf(m_handle), on ? SETRTS : CLRRTS) ||
        GetLastError() == ERROR_NOT_SUPPORTED)
        return std::nullopt;
    return fail(QStringLiteral("cannot set RTS"));
}

void WinCommPort::setWriteTimeoutMs(std::uint32_t ms) {
    m_writeTimeoutMs = ms;
    if (m_handle)
        applyTimeouts();
}

std::optional<QString> WinCommPort::applyTimeouts() {
    // MAXDWORD, 0, 0: a read returns at once with what the driver holds.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = m_writeTimeoutMs;
    if (!SetCommTimeouts(handleOf(m_handle), &timeouts))
        return fail(QStringLiteral("cannot set the timeouts"));
    return std::nullopt;
}

int WinCommPort::read(char* buffer, int length) {
    if (!m_handle || m_gone)
        return -1;
    DWORD got = 0;
    if (!ReadFile(handleOf(m_handle), buffer, DWORD(length), &got, nullptr)) {
        fail(m_name);
        m_gone = true;
        return -1;
    }
    return int(got);
}

int WinCommPort::write(const char* buffer, int length) {
    if (!m_handle || m_gone)
        return -1;
    DWORD put = 0;
    if (!WriteFile(handleOf(m_handle), buffer, DWORD(length), &put, nullptr)) {
        fail(m_name);
        m_gone = true;
        return -1;
    }
    return int(put);
}

int WinCommPort::queuedBytes() const {
    if (!m_handle)
        return 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handleOf(m_handle), &errors, &status))
        return 0;
    return int(status.cbInQue);
}

void WinCommPort::purge() {
    if (m_handle)
        PurgeComm(handleOf(m_handle), PURGE_RXCLEAR | PURGE_TXCLEAR);
}
