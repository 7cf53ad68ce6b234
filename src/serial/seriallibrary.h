#pragma once

#include <cstdint>
#include <optional>

// What a routine of the serial library gives: 0 is success, every failure is negative.
// sio_read and sio_write give a byte count (0 or more) or a failure as its negative value.
enum class SerialResult : int {
    Ok = 0,
    BadPort = -1,      // number outside 1..100, nothing there, or not open
    BadParameter = -2, // speed code, mode word or flow mask not known
    Refused = -3,      // the system refused the open or the setting (the port is held, ...)
    Gone = -4,         // the device went away since it was opened (unplugged, pty closed)
};

// A failure as sio_read and sio_write give it.
constexpr int countOf(SerialResult result) {
    return static_cast<int>(result);
}

// The failure a negative count of sio_read or sio_write stands for; nullopt for a byte count.
constexpr std::optional<SerialResult> failureOfCount(int count) {
    if (count >= 0)
        return std::nullopt;
    return static_cast<SerialResult>(count);
}

// The routines of the serial library, for test libraries that can be told to refuse one.
enum class SerialRoutine {
    Open,
    Close,
    Ioctl,
    FlowCtrl,
    Dtr,
    Rts,
    GetBaud,
    SetWriteTimeouts,
    GetWriteTimeouts,
    Read,
    Write,
};

// The routine's name as the library spells it ("sio_open", ...).
const char* routineName(SerialRoutine routine);

// A mode word taken apart. Parity counts as the channel's parity index (0 none, 1 odd, 2 even).
enum class Parity { None = 0, Odd = 1, Even = 2 };
struct ModeWord {
    int dataBits = 8; // 5 to 8
    Parity parity = Parity::None;
    bool twoStopBits = false;
    // Bits of one character on the line: start, data, parity, stop.
    int charBits() const {
        return 1 + dataBits + (parity == Parity::None ? 0 : 1) + (twoStopBits ? 2 : 1);
    }
};

// The fields of a mode word; nullopt for parity bits of no known parity or bits outside the
// word.
std::optional<ModeWord> decodeModeWord(int mode);

// Whether a flow mask can be set: only the library's flow bits, and one kind of flow control at
// a time (hardware or software).
bool flowMaskValid(int mask);

// The serial library as the channel calls it: eleven routines on 1-based port numbers.
class SerialLibrary {
public:
    // Library constants for the mode word (parity | data bits | stop bits) and the flow mask.
    static constexpr int P_NONE = 0x00, P_ODD = 0x08, P_EVEN = 0x18;
    static constexpr int BIT_5 = 0x00, BIT_6 = 0x01, BIT_7 = 0x02, BIT_8 = 0x03;
    static constexpr int STOP_1 = 0x00, STOP_2 = 0x04;
    static constexpr int CTS_FLOW = 0x01, RTS_FLOW = 0x02, SW_FLOW = 0x0C;
    // The fields of the mode word.
    static constexpr int DATA_BITS_MASK = 0x03, STOP_BITS_MASK = 0x04, PARITY_MASK = 0x38;
    static constexpr int MODE_MASK = DATA_BITS_MASK | STOP_BITS_MASK | PARITY_MASK;

    virtual ~SerialLibrary() = default;

    virtual SerialResult sio_open(int port) = 0;
    virtual SerialResult sio_close(int port) = 0;
    // `speedCode` is a row of the line speed table (B50 = 0 ... B921600 = 19);
    // `mode` is parity | data bits | stop bits.
    virtual SerialResult sio_ioctl(int port, int speedCode, int mode) = 0;
    virtual SerialResult sio_flowctrl(int port, int mode) = 0;
    virtual SerialResult sio_DTR(int port, int mode) = 0;
    virtual SerialResult sio_RTS(int port, int mode) = 0;
    // The port's line speed in bit/s; 0 or less when the port has none (not open, gone).
    virtual long sio_getbaud(int port) = 0;
    virtual SerialResult sio_SetWriteTimeouts(int port, std::uint32_t totalTimeoutMs) = 0;
    virtual SerialResult sio_GetWriteTimeouts(int port, std::uint32_t& totalTimeoutMs) = 0;
    // Bytes placed in `buffer` (at most `length`); 0 or less means nothing arrived.
    virtual int sio_read(int port, char* buffer, int length) = 0;
    // Returns once the bytes are handed over or the write timeout has passed.
    virtual int sio_write(int port, const char* buffer, int length) = 0;

    // How long ago, in ms, the newest byte handed out by the latest sio_read on `port` came
    // in, as the library saw it arrive. 0 when the library cannot tell: the bytes then count
    // as arriving at the read.
    virtual std::uint32_t lastReadAgeMs(int port) const {
        (void)port;
        return 0;
    }

    // A library's input queue holds at most this many bytes per port, one second of the
    // channel's intake; what comes beyond is dropped, as a full driver queue drops it.
    static constexpr int InputQueueBytes = 20480;
};
