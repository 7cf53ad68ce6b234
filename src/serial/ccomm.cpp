#include "serial/ccomm.h"

#include "platform/clock.h"
#include "platform/timer.h"
#include "platform/timerfactory.h"
#include "serial/global.h"
#include "serial/rounding.h"
#include "serial/seriallibrary.h"

#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcComm, "mk64d.serial", QtWarningMsg)

// One bit time in whole ms, rounded half to even and at least 1; a speed of 0 or below (no rate
// known) counts as 1 ms per bit.
std::uint64_t bitMs(long baud) {
    if (baud <= 0)
        return 1;
    return std::max<std::uint64_t>(roundHalfEven(1000, static_cast<std::uint64_t>(baud)), 1);
}

// 512 bit times in ms, rounded half to even, at least 512 ms (also for a speed of 0 or below).
std::uint32_t sendTimeoutMs(long baud) {
    if (baud <= 0 || baud >= 1000)
        return 512;
    return static_cast<std::uint32_t>(roundHalfEven(512000, static_cast<std::uint64_t>(baud)));
}

} // namespace

cComm::cComm(SerialLibrary& library, const Clock& clock, TimerFactory& timers, QObject* parent)
    : QObject(parent), m_lib(library), m_clock(clock), m_deadline(timers.createTimer()),
      m_receiveBuffer(ReceiveBufferSize, 0) {
    InitLineTables();
    connect(m_deadline.get(), &Timer::tick, this, [this] {
        m_deadline->stop();
        pollStep();
    });
}

cComm::~cComm() {
    if (m_timer)
        m_timer->stop();
    m_deadline->stop();
    CloseComm();
    m_receiveBuffer.clear();
    m_receiveBuffer.shrink_to_fit();
}

void cComm::InitObject(Timer* oFrmTimer) {
    if (m_tickConnection)
        disconnect(m_tickConnection);
    m_timer = oFrmTimer;
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer->setInterval(PollIntervalMs);
    m_tickConnection = connect(m_timer, &Timer::tick, this, &cComm::pollStep);
}

std::int32_t cComm::GetComPortList(std::vector<std::int32_t>& outComPortList) {
    outComPortList.assign(PortListSize, 0);
    std::int32_t count = 0;
    for (int port = 1; port <= PortListSize; ++port) {
        if (m_lib.sio_open(port) == SerialResult::Ok)
            outComPortList[count++] = port;
        m_lib.sio_close(port);
    }
    qCDebug(lcComm) << "port list:" << count << "openable";
    return count;
}

OpenResult cComm::OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                           std::int32_t Parity) {
    if (m_open)
        return OpenResult::AlreadyOpen;

    m_line.port = ComPort;
    m_line.speedCode = static_cast<std::int16_t>(BaudToCode(Baudrate));
    if (StopBit == 0)
        m_line.stopBits = SerialLibrary::STOP_1;
    else if (StopBit == 1)
        m_line.stopBits = SerialLibrary::STOP_2;
    if (Parity == 0)
        m_line.parity = SerialLibrary::P_NONE;
    else if (Parity == 1)
        m_line.parity = SerialLibrary::P_ODD;
    else if (Parity == 2)
        m_line.parity = SerialLibrary::P_EVEN;

    if (m_line.speedCode == -1) {
        qCDebug(lcComm) << "COM" << ComPort << ": rate" << Baudrate << "not in the speed table";
        return OpenResult::RateNotSupported;
    }

    if (m_timer)
        m_timer->stop();

    if (m_lib.sio_open(m_line.port) != SerialResult::Ok) {
        m_lib.sio_close(m_line.port);
        qCDebug(lcComm) << "COM" << m_line.port << ": open refused";
        return OpenResult::Refused;
    }
    if (!ApplyLineSettings()) {
        m_lib.sio_close(m_line.port);
        qCDebug(lcComm) << "COM" << m_line.port << ": line setup refused";
        return OpenResult::Refused;
    }

    m_open = true;
    if (m_timer)
        m_timer->start();
    qCDebug(lcComm) << "COM" << m_line.port << "open at" << Baudrate << "bit/s, mode"
                    << (m_line.parity | m_line.dataBits | m_line.stopBits);
    return OpenResult::Open;
}

bool cComm::ApplyLineSettings() {
    const int port = m_line.port;
    const int mode = m_line.parity | m_line.dataBits | m_line.stopBits;
    if (m_lib.sio_ioctl(port, m_line.speedCode, mode) != SerialResult::Ok)
        return false;

    int flowMask = 0;
    if (m_line.hardwareFlow == 1)
        flowMask |= SerialLibrary::CTS_FLOW | SerialLibrary::RTS_FLOW;
    if (m_line.softwareFlow == 1)
        flowMask |= SerialLibrary::SW_FLOW;
    if (m_lib.sio_flowctrl(port, flowMask) != SerialResult::Ok)
        return false;

    if (m_lib.sio_DTR(port, m_line.dtr) != SerialResult::Ok)
        return false;
    if (m_line.hardwareFlow == 0 && m_lib.sio_RTS(port, m_line.rts) != SerialResult::Ok)
        return false;

    // Three bit times, at least 100 ms: 100 ms for every rate of the speed table.
    const std::uint64_t timeout = std::max<std::uint64_t>(bitMs(m_lib.sio_getbaud(port)) * 3, 100);
    m_lib.sio_SetWriteTimeouts(port, static_cast<std::uint32_t>(timeout));
    return true;
}

void cComm::CloseComm() {
    m_lib.sio_close(m_line.port);
    if (m_open)
        qCDebug(lcComm) << "COM" << m_line.port << "closed";
    m_open = false;
}

bool cComm::SendData(const std::vector<std::uint8_t>& arrData) {
    const int port = m_line.port;
    std::uint32_t saved = 0;
    m_lib.sio_GetWriteTimeouts(port, saved);

    // 512 bit times, at least 512 ms.
    m_lib.sio_SetWriteTimeouts(port, sendTimeoutMs(m_lib.sio_getbaud(port)));

    // Nothing to hand over for an empty frame.
    int written = 0;
    if (!arrData.empty())
        written = m_lib.sio_write(port, reinterpret_cast<const char*>(arrData.data()),
                                  static_cast<int>(arrData.size()));

    m_lib.sio_SetWriteTimeouts(port, saved);
    const bool taken = !failureOfCount(written);
    if (!taken && m_open) {
        qCDebug(lcComm) << "COM" << port << ": write failed" << written;
        portGone();
    }
    emit OnSend(arrData);
    return taken;
}

std::vector<std::uint8_t> cComm::GetData() {
    const std::int32_t n = std::max(m_dataLen - 1, 0);
    std::vector<std::uint8_t> result(m_receiveBuffer.begin(), m_receiveBuffer.begin() + n + 1);
    m_dataLen = 0;
    return result;
}

void cComm::portGone() {
    const std::int32_t port = m_line.port;
    qCDebug(lcComm) << "COM" << port << ": device gone";
    CloseComm();
    emit OnPortGone(port);
}

void cComm::pollStep() {
    const int port = m_line.port;
    int n = m_lib.sio_read(port, reinterpret_cast<char*>(m_readChunk.data()), ReadChunkSize);
    const std::uint32_t now = m_clock.tickCount();
    if (n > 0) {
        n = std::min(n, ReadChunkSize);
        // Bytes that do not fit before the next GetData are dropped.
        const int room = ReceiveBufferSize - m_dataLen;
        const int kept = std::min(n, room);
        std::copy_n(m_readChunk.begin(), kept, m_receiveBuffer.begin() + m_dataLen);
        m_dataLen += kept;
        m_receiving = true;
        // The silence begins when the newest byte came in, not when this step read it.
        const std::uint32_t age = std::min<std::uint32_t>(m_lib.lastReadAgeMs(port), 1u << 30);
        m_lastDataTick = now - age;
    } else if (m_open && failureOfCount(n) == SerialResult::Gone) {
        // What had arrived is still completed as a frame below.
        portGone();
    }
    m_backlog = n >= ReadChunkSize;
    if (!m_receiving)
        return;
    // Unsigned difference: correct across a wrap of the 32-bit tick counter.
    const std::uint32_t silent = ticksBetween(m_lastDataTick, now);
    const auto gap = static_cast<std::uint32_t>(m_frameGap);
    if (m_backlog && m_timer && m_timer->isActive()) {
        // Bytes still queued in the library came in before this silence: the next poll tick
        // takes them (one read per tick) before a frame can end. Should that tick not come
        // (a failed open stops the poll timer), the deadline ends the frame just after it.
        m_deadline->stop();
        m_deadline->setInterval(PollIntervalMs + 1);
        m_deadline->start();
        return;
    }
    if (silent > gap) {
        m_receiving = false;
        m_deadline->stop();
        emit OnComm();
        return;
    }
    // Check again at the first ms past the gap; the step then reads once more, so that bytes
    // that came in meanwhile still join the frame.
    m_deadline->stop();
    m_deadline->setInterval(static_cast<int>(gap + 1 - silent));
    m_deadline->start();
}
