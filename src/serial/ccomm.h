#pragma once

#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <vector>

class Clock;
class SerialLibrary;
class Timer;

// What OpenComm gives; the numbers are the channel's result codes.
enum class OpenResult : std::int32_t {
    Open = 0,
    Refused = 1,          // the port does not open, or refuses its line settings
    AlreadyOpen = 2,      // the channel holds a port already
    RateNotSupported = 3, // the rate is not in the line speed table
};

// The serial channel: opens one port, writes frames, and gathers received bytes into frames
// by a silence rule (more than 100 ms without a byte raises OnComm).
class cComm : public QObject {
    Q_OBJECT
public:
    static constexpr int ReceiveBufferSize = 20480;
    static constexpr int ReadChunkSize = 1024;
    static constexpr int FrameGapMs = 100;
    static constexpr int PollIntervalMs = 50;
    static constexpr int PortListSize = 100;

    cComm(SerialLibrary& library, const Clock& clock, QObject* parent = nullptr);
    ~cComm() override; // release: stops the poll timer, closes the port

    void InitObject(Timer* oFrmTimer);
    std::int32_t GetComPortList(std::vector<std::int32_t>& outComPortList);
    OpenResult OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                        std::int32_t Parity);
    void CloseComm();
    void SendData(const std::vector<std::uint8_t>& arrData);
    std::vector<std::uint8_t> GetData();
    std::int32_t DataLen() const { return m_dataLen; }
    bool PortOpen() const { return m_open; }
    // Runs one poll step now, as a tick of the poll timer does: the device search takes the
    // bytes that have come in by the moment its reply wait runs out.
    void PollNow() { pollStep(); }

signals:
    void OnComm();
    void OnSend(const std::vector<std::uint8_t>& SendBytes);

private:
    // Port and line parameters; the codes are the serial library's constants.
    struct LineSettings {
        std::int32_t port = 1;
        std::int16_t speedCode = 12; // 9600 bit/s
        std::int16_t parity = 0;     // P_NONE
        std::int16_t dataBits = 3;   // BIT_8, never changes
        std::int16_t stopBits = 0;   // STOP_1
        std::int16_t hardwareFlow = 0;
        std::int16_t softwareFlow = 0;
        std::int16_t dtr = 1;
        std::int16_t rts = 1;
    };

    bool ApplyLineSettings();
    void pollStep();

    SerialLibrary& m_lib;
    const Clock& m_clock;
    // Owned by the host window; a guarded pointer, so a timer gone first is not touched.
    QPointer<Timer> m_timer;
    QMetaObject::Connection m_tickConnection;
    std::array<std::uint8_t, ReadChunkSize> m_readChunk{};
    std::vector<std::uint8_t> m_receiveBuffer;
    std::int32_t m_dataLen = 0;
    bool m_receiving = false;
    std::uint32_t m_lastDataTick = 0;
    const std::int32_t m_frameGap = FrameGapMs;
    bool m_open = false;
    LineSettings m_line;
};
