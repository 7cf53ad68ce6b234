#include "search/cautocomm.h"

#include "modbus/framecodec.h"
#include "platform/eventpump.h"
#include "platform/timer.h"
#include "serial/ccomm.h"
#include "serial/rounding.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSearch, "mk64d.search", QtWarningMsg)

namespace {

constexpr const char* RateListText = "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200";

} // namespace

cAutoComm::cAutoComm(EventPump& events, QObject* parent) : QObject(parent), m_events(events) {
    m_baudList = initArr_Long(RateListText).value_or(std::vector<std::int32_t>{});
}

cAutoComm::~cAutoComm() {
    release();
}

bool cAutoComm::stopped(const QPointer<cAutoComm>& alive) {
    return !alive || !alive->m_comm;
}

void cAutoComm::release() {
    disconnect(m_tickBinding);
    disconnect(m_commBinding);
    disconnect(m_goneBinding);
    m_comm = nullptr;
    m_timer = nullptr;
}

int cAutoComm::replyWaitMs(std::size_t probeBytes, std::int32_t rate) {
    if (rate <= 0)
        return MinReplyWaitMs;
    // L * 10 / rate * 4.5 * 1000 = L * 45000 / rate, in whole numbers so that a half is exact.
    const std::uint64_t ms = roundHalfEven(static_cast<std::uint64_t>(probeBytes) * 45000u,
                                           static_cast<std::uint64_t>(rate));
    if (ms < static_cast<std::uint64_t>(MinReplyWaitMs))
        return MinReplyWaitMs;
    return ms > 1000000000u ? 1000000000 : static_cast<int>(ms);
}

std::int32_t cAutoComm::Baudrate() const {
    if (m_baudIndex < 0 || m_baudIndex >= static_cast<std::int32_t>(m_baudList.size()))
        return 0;
    return m_baudList[static_cast<std::size_t>(m_baudIndex)];
}

void cAutoComm::InitComm(cComm* oFrmComm, Timer* oFrmTimer,
                         const std::vector<std::uint8_t>& arrSendBuff) {
    release();
    if (oFrmComm)
        oFrmComm->CloseComm();
    if (oFrmTimer) {
        oFrmTimer->stop();
        oFrmTimer->setInterval(StartIntervalMs);
    }
    m_comm = oFrmComm;
    if (oFrmComm) {
        m_commBinding =
            connect(oFrmComm, &cComm::OnComm, this, &cAutoComm::onComm, Qt::DirectConnection);
        m_goneBinding = connect(oFrmComm, &cComm::OnPortGone, this, &cAutoComm::onPortGone,
                                Qt::DirectConnection);
    }
    m_timer = oFrmTimer;
    // Bound after the window's own tick handler, which therefore runs first on every tick.
    if (oFrmTimer)
        m_tickBinding =
            connect(oFrmTimer, &Timer::tick, this, &cAutoComm::onTick, Qt::DirectConnection);
    m_sendBuff = arrSendBuff;
    m_detectState = Idle;
    m_comPort = 0;
    m_baudIndex = -1;
    m_awaitingDelivery = false;
}

void cAutoComm::StartAutoDetect() {
    m_detectState = Step;
    m_comPort = 0;
    m_baudIndex = -1;
    m_awaitingDelivery = false;
    if (m_timer)
        m_timer->start();
}

void cAutoComm::rearm(int intervalMs) {
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer->setInterval(intervalMs);
    m_timer->start();
}

void cAutoComm::onComm() {
    // A delivered frame ends whatever the search is doing; it is taken 300 ms later.
    qCDebug(lcSearch) << "delivery at COM" << m_comPort << Baudrate() << "state" << m_detectState;
    rearm(StartIntervalMs);
    m_detectState = ReplyIn;
}

void cAutoComm::onPortGone() {
    qCDebug(lcSearch) << "COM" << m_comPort << "went away in state" << m_detectState;
    m_portGone = true;
    // A reply wait on a vanished port ends at once.
    if (m_detectState == AwaitReply && !m_awaitingDelivery)
        rearm(NextStepMs);
}

void cAutoComm::onTick() {
    if (m_timer)
        m_timer->stop();
    switch (m_detectState) {
    case Step:
        runStep();
        break;
    case AwaitReply:
        runAwaitReply();
        break;
    case ReplyIn:
        runReplyIn();
        break;
    default:
        break;
    }
}

void cAutoComm::runStep() {
    const auto last = static_cast<std::int32_t>(m_baudList.size()) - 1;
    if (m_baudIndex >= last || m_comPort == 0) {
        m_baudIndex = -1;
        ++m_comPort;
        if (m_comPort > LastPort) {
            qCDebug(lcSearch) << "search ended without a reply";
            emit AllOK(); // may release this object: nothing after it
            return;
        }
    }
    ++m_baudIndex;
    m_portGone = false;
    const std::int32_t port = m_comPort;
    const std::int32_t rate = Baudrate();
    // The event's listeners and the pumps below may run the window's own handlers, which may
    // release this object.
    QPointer<cAutoComm> alive(this);
    emit StartDetect(port, rate);
    if (stopped(alive))
        return;

    m_comm->CloseComm();
    m_events.processPending();
    if (stopped(alive))
        return;
    const OpenResult openResult = m_comm->OpenComm(port, rate, 0, 0);

    if (m_comm->PortOpen()) {
        m_comm->SendData(m_sendBuff);
        if (stopped(alive))
            return;
        if (m_portGone) {
            // The probe's write failed: the port went away, the next port is next.
            qCDebug(lcSearch) << "COM" << port << "went away at the probe";
            emit EndDetect(port, rate, false);
            if (stopped(alive))
                return;
            m_baudIndex = last;
            rearm(NextStepMs);
            m_detectState = Step;
            return;
        }
        m_dataLenAtProbe = m_comm->DataLen();
        m_awaitingDelivery = false;
        m_events.processPending();
        if (stopped(alive))
            return;
        m_detectState = AwaitReply;
        const int wait = replyWaitMs(m_sendBuff.size(), rate);
        qCDebug(lcSearch) << "probe sent on COM" << port << "at" << rate << "waiting" << wait;
        rearm(wait);
        return;
    }

    qCDebug(lcSearch) << "COM" << port << "does not open at" << rate << "result"
                      << static_cast<int>(openResult);
    emit EndDetect(port, rate, false);
    if (stopped(alive))
        return;
    // A rate the channel cannot set ends only its own step; any other failure leaves the port.
    if (openResult != OpenResult::RateNotSupported)
        m_baudIndex = last;
    rearm(NextStepMs);
    m_detectState = Step;
}

void cAutoComm::runAwaitReply() {
    // Reply bytes that came after the probe are still being gathered into a frame: wait for
    // the channel's delivery, so that the find is reported at the rate that answered. The
    // channel first takes what has come in by now; that may complete a frame at once.
    if (!m_awaitingDelivery && !m_portGone && m_comm && m_comm->PortOpen()) {
        QPointer<cAutoComm> alive(this);
        m_comm->PollNow();
        if (!alive || m_detectState != AwaitReply)
            return;
    }
    if (!m_awaitingDelivery && m_comm && m_comm->DataLen() > m_dataLenAtProbe) {
        m_awaitingDelivery = true;
        qCDebug(lcSearch) << "reply arriving on COM" << m_comPort << "at" << Baudrate();
        rearm(ReplyGraceMs);
        return;
    }
    m_awaitingDelivery = false;
    if (m_comm)
        m_comm->CloseComm();
    rearm(NextStepMs);
    m_detectState = Step;
    const std::int32_t rate = Baudrate();
    // The other rates of a port that went away are not tried.
    if (m_portGone)
        m_baudIndex = static_cast<std::int32_t>(m_baudList.size()) - 1;
    emit EndDetect(m_comPort, rate, false);
}

void cAutoComm::runReplyIn() {
    m_recvBuff = m_comm ? m_comm->GetData() : std::vector<std::uint8_t>{};
    m_continueFlag = false;
    if (m_comm)
        m_comm->CloseComm();
    QPointer<cAutoComm> alive(this);
    emit RecvData(m_recvBuff, m_continueFlag);
    if (stopped(alive))
        return;
    emit EndDetect(m_comPort, Baudrate(), true);
    if (stopped(alive))
        return;
    if (m_continueFlag) {
        rearm(NextStepMs);
        m_detectState = Step;
        return;
    }
    qCDebug(lcSearch) << "search ended with a reply on COM" << m_comPort << "at" << Baudrate();
    emit AllOK(); // may release this object: nothing after it
}
