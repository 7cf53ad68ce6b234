#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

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

    static constexpr std::int32_t LastPort = 16;
    static constexpr int StartIntervalMs = 300; // first step; also the wait after a delivery
    static constexpr int NextStepMs = 10;
    static constexpr int MinReplyWaitMs = 100;
    // How long a step whose reply has begun to arrive may outlast its reply wait.
    static constexpr int ReplyGraceMs = 1000;

    explicit cAutoComm(EventPump& events, QObject* parent = nullptr);
    ~cAutoComm() override; // ends the bindings to the channel and the timer

    void InitComm(cComm* oFrmComm, Timer* oFrmTimer, const std::vector<std::uint8_t>& arrSendBuff);
    void StartAutoDetect();
    std::int32_t ComPort() const { return m_comPort; }
    std::int32_t Baudrate() const;
    std::int32_t DetectState() const { return m_detectState; }

    const std::vector<std::int32_t>& BaudList() const { return m_baudList; }
    // Milliseconds to wait for the reply to a probe of `probeBytes` bytes at `rate` bit/s:
    // 4.5 times the probe's line time (10 bits per byte), rounded half to even, at least 100.
    static int replyWaitMs(std::size_t probeBytes, std::int32_t rate);

    // Ends the bindings to the channel and the timer at once and lets go of both, so that a
    // step still running (inside an event pump) drives neither; the owner deletes the object
    // once its tick handling has returned.
    void release();

signals:
    void RecvData(const std::vector<std::uint8_t>& outData, bool& isContinue);
    void StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    void EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    void AllOK();

private:
    void onTick();
    void onComm();
    void onPortGone();
    void runStep();
    void runAwaitReply();
    void runReplyIn();
    void rearm(int intervalMs);
    // A step must stop when the object is gone or released during one of its events or pumps.
    // Static: the object may be gone, so nothing is called on it.
    static bool stopped(const QPointer<cAutoComm>& alive);

    EventPump& m_events;
    std::int32_t m_detectState = Idle;
    std::int32_t m_comPort = 0;
    std::int32_t m_baudIndex = -1;
    std::vector<std::int32_t> m_baudList;
    std::vector<std::uint8_t> m_sendBuff;
    std::vector<std::uint8_t> m_recvBuff;
    bool m_continueFlag = false;

    QPointer<cComm> m_comm;
    QPointer<Timer> m_timer;
    QMetaObject::Connection m_tickBinding;
    QMetaObject::Connection m_commBinding;
    QMetaObject::Connection m_goneBinding;
    // The port of this step went away: no reply can come, the search goes on to the next port.
    bool m_portGone = false;
    // Bytes the channel held right after this step's probe went out.
    std::int32_t m_dataLenAtProbe = 0;
    // The reply wait ran out with reply bytes arriving; waiting for their delivery.
    bool m_awaitingDelivery = false;
};
