#pragma once

#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class Clock;
class SerialLibrary;
class Timer;
class TimerFactory;

// What OpenComm gives; the numbers are the channel's result codes.
enum class OpenResult : std::int32_t {
    Open = 0,
    Refused = 1,          // the port does not open, or refuses its line settings
    AlreadyOpen = 2,      // the channel holds a port already
    RateNotSupported = 3, // the rate is not in the line speed table
};

// The serial channel: opens one port, writes frames, and gathers received bytes into frames
// by a silence rule: OnComm comes more than 100 ms and at most a few ms past 100 ms after the
// last byte came in. The silence counts from when the library saw the bytes arrive, and a
// deadline timer of the channel's own ends it, so late or coarse poll ticks do not delay it.
// A port whose device goes away (a read reports it gone, or a write fails) is closed, and
// OnPortGone tells the owner.
class cComm : public QObject {
    Q_OBJECT
public:
    static constexpr int ReceiveBufferSize = 20480;
    static constexpr int ReadChunkSize = 1024;
    static constexpr int FrameGapMs = 100;
    static constexpr int PollIntervalMs = 50;
    static constexpr int PortListSize = 100;

    // `timers` makes the channel's own deadline timer.
    cComm(SerialLibrary& library, const Clock& clock, TimerFactory& timers,
          QObject* parent = nullptr);
    ~cComm() override; // release: stops the poll timer, closes the port

    void InitObject(Timer* oFrmTimer);
    std::int32_t GetComPortList(std::vector<std::int32_t>& outComPortList);
    OpenResult OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                        std::int32_t Parity);
    void CloseComm();
    // True when the library took the frame; a write that fails closes the port (OnPortGone).
    bool SendData(const std::vector<std::uint8_t>& arrData);
    std::vector<std::uint8_t> GetData();
    std::int32_t DataLen() const { return m_dataLen; }
    bool PortOpen() const { return m_open; }
    std::int32_t ComPort() const { return m_line.port; }
    // Runs one poll step now, as a tick of the poll timer does: the device search takes the
    // bytes that have come in by the moment its reply wait runs out.
    void PollNow() { pollStep(); }

signals:
    void OnComm();
    void OnSend(const std::vector<std::uint8_t>& SendBytes);
    // The open port's device went away; the channel has closed the port.
    void OnPortGone(std::int32_t ComPort);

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
    void portGone();

    SerialLibrary& m_lib;
    const Clock& m_clock;
    // Owned by the host window; a guarded pointer, so a timer gone first is not touched.
    QPointer<Timer> m_timer;
    QMetaObject::Connection m_tickConnection;
    // Runs a poll step once the silence after the last byte has passed.
    std::unique_ptr<Timer> m_deadline;
    std::array<std::uint8_t, ReadChunkSize> m_readChunk{};
    std::vector<std::uint8_t> m_receiveBuffer;
    std::int32_t m_dataLen = 0;
    bool m_receiving = false;
    std::uint32_t m_lastDataTick = 0; // when the newest byte read came in
    // The latest read filled the chunk: more bytes may wait in the library.
    bool m_backlog = false;
    const std::int32_t m_frameGap = FrameGapMs;
    bool m_open = false;
    LineSettings m_line;
};
