#pragma once

#include <QObject>

#include <cstdint>
#include <vector>

class cComm;
class EventPump;
class Timer;

// The device search: probes ports 1..16 at each rate of its list with a broadcast read,
// on a borrowed channel and a borrowed timer, and reports every step by signals.
class cAutoComm : public QObject {
    Q_OBJECT
public:
    enum DetectStates : std::int32_t { Idle = 0, Step = 1, AwaitReply = 2, ReplyIn = 3 };

    explicit cAutoComm(EventPump& events, QObject* parent = nullptr);
    ~cAutoComm() override; // ends the bindings to the channel and the timer

    void InitComm(cComm* oFrmComm, Timer* oFrmTimer, const std::vector<std::uint8_t>& arrSendBuff);
    void StartAutoDetect();
    std::int32_t ComPort() const { return m_comPort; }
    std::int32_t Baudrate() const;
    std::int32_t DetectState() const { return m_detectState; }

signals:
    void RecvData(const std::vector<std::uint8_t>& outData, bool& isContinue);
    void StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    void EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    void AllOK();

private:
    EventPump& m_events;
    std::int32_t m_detectState = Idle;
    std::int32_t m_comPort = 0;
    std::int32_t m_baudIndex = -1;
    // (remaining state as the search's implementation needs)
};
