#pragma once

#include <cstdint>

// The serial library as the channel calls it: eleven routines on 1-based port numbers.
// Every routine but sio_getbaud, sio_read and sio_write gives 0 for success.
class SerialLibrary {
public:
    // Library constants for the mode word and the flow mask.
    static constexpr int P_NONE = 0x00, P_ODD = 0x08, P_EVEN = 0x18;
    static constexpr int BIT_8 = 0x03;
    static constexpr int STOP_1 = 0x00, STOP_2 = 0x04;
    static constexpr int CTS_FLOW = 0x01, RTS_FLOW = 0x02, SW_FLOW = 0x0C;

    virtual ~SerialLibrary() = default;

    virtual int sio_open(int port) = 0;
    virtual int sio_close(int port) = 0;
    // `speedCode` is a row of the line speed table (B50 = 0 ... B921600 = 19);
    // `mode` is parity | data bits | stop bits.
    virtual int sio_ioctl(int port, int speedCode, int mode) = 0;
    virtual int sio_flowctrl(int port, int mode) = 0;
    virtual int sio_DTR(int port, int mode) = 0;
    virtual int sio_RTS(int port, int mode) = 0;
    // The port's line speed in bit/s.
    virtual long sio_getbaud(int port) = 0;
    virtual int sio_SetWriteTimeouts(int port, std::uint32_t totalTimeoutMs) = 0;
    virtual int sio_GetWriteTimeouts(int port, std::uint32_t& totalTimeoutMs) = 0;
    // Bytes placed in `buffer` (at most `length`); 0 or less means nothing arrived.
    virtual int sio_read(int port, char* buffer, int length) = 0;
    // Returns once the bytes are handed over or the write timeout has passed.
    virtual int sio_write(int port, const char* buffer, int length) = 0;
};
