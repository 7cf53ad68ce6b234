#include "master/modbustcptransport.h"

#include "modbus/framebytes.h"
#include "modbus/mbapcodec.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcModbusTcp, "mk64d.modbustcp", QtWarningMsg)

namespace {

// An RTU frame: address, PDU of at least the function code, CRC.
constexpr std::size_t kMinRtuFrame = 4;

} // namespace

ModbusTcpTransport::ModbusTcpTransport(QString host, quint16 port, LineSettings line,
                                       QObject* parent)
    : SocketTransport("modbus-tcp", "the gateway", std::move(host), port, line, parent) {
    connect(&socket(), &QTcpSocket::readyRead, this, &ModbusTcpTransport::onReadyRead);
}

void ModbusTcpTransport::open() {
    m_stream.clear();
    m_ready.clear();
    m_inFlight.reset();
    SocketTransport::open();
}

bool ModbusTcpTransport::write(const ByteFrame& bytes) {
    if (!canWrite() || bytes.size() < kMinRtuFrame || bytes.size() - 3 > kMbapMaxPduLength)
        return false;
    const InFlight request{m_nextTransaction++, bytes[0],
                           ByteFrame(bytes.begin() + 1, bytes.end() - 2)};
    const ByteFrame adu = buildMbapAdu(request.transactionId, request.unitId, request.pdu);
    m_inFlight = request;
    return send(adu);
}

ByteFrame ModbusTcpTransport::takeBytes() {
    return std::exchange(m_ready, {});
}

void ModbusTcpTransport::discardInput() {
    // The start of an ADU stays: dropping it would put the stream out of step.
    m_ready.clear();
}

QString ModbusTcpTransport::mismatch(const InFlight& request, const ByteFrame& replyPdu) {
    // A read of N registers (03 first count) is answered by 03, 2N, the registers.
    if (request.pdu.size() == 5 && request.pdu[0] == 0x03 && replyPdu.size() >= 2 &&
        replyPdu[0] == 0x03 && replyPdu[1] != 2 * word(request.pdu, 3))
        return "a reply with the wrong byte count";
    return {};
}

void ModbusTcpTransport::onReadyRead() {
    const QByteArray data = socket().readAll();
    m_stream.insert(m_stream.end(), data.begin(), data.end());
    const QPointer<ModbusTcpTransport> alive(this);
    // Each turn takes an ADU from the stream or ends; what stays is less than one ADU.
    while (alive) {
        const MbapCut cut = cutMbapAdu(m_stream);
        if (cut.kind == MbapCut::Kind::Incomplete)
            return;
        if (cut.kind == MbapCut::Kind::Bad) {
            // Nothing after a broken header can be framed: the next request starts afresh.
            const ByteFrame bytes = std::exchange(m_stream, {});
            m_inFlight.reset();
            emit badFrame(cut.why, bytes);
            return;
        }
        const ByteFrame bytes(m_stream.begin(), m_stream.begin() + static_cast<long>(cut.size));
        m_stream.erase(m_stream.begin(), m_stream.begin() + static_cast<long>(cut.size));
        const MbapMatch match =
            m_inFlight ? matchMbapReply(cut.adu, m_inFlight->transactionId, m_inFlight->unitId)
                       : MbapMatch::OtherTransaction;
        if (match == MbapMatch::OtherTransaction) {
            ++m_dropped;
            qCDebug(lcModbusTcp) << "dropped a reply of transaction" << cut.adu.transactionId
                                 << GetHEXString(bytes).c_str();
            continue;
        }
        const InFlight request = *std::exchange(m_inFlight, std::nullopt);
        const std::uint8_t unit = request.unitId;
        if (match == MbapMatch::OtherUnit) {
            emit badFrame(QString("a Modbus TCP reply from unit %1 to a request for unit %2")
                              .arg(cut.adu.unitId)
                              .arg(unit),
                          bytes);
            continue;
        }
        if (match == MbapMatch::LengthMismatch) {
            emit badFrame("a Modbus TCP reply whose length does not fit its PDU", bytes);
            continue;
        }
        if (const QString why = mismatch(request, cut.adu.pdu); !why.isEmpty()) {
            emit badFrame(why, bytes);
            continue;
        }
        m_ready.push_back(cut.adu.unitId);
        m_ready.insert(m_ready.end(), cut.adu.pdu.begin(), cut.adu.pdu.end());
        appendCrc(m_ready);
        emit bytesArrived();
    }
}
