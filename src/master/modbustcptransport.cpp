/*
 * Wraps requests in MBAP ADUs and cuts the TCP byte stream back into replies. send() records the
 * transaction and unit ids of the request in flight; onReadyRead() gathers bytes in m_stream and
 * checks each whole ADU against that record, then drops it, reports it as a bad frame or moves it
 * to m_ready, where takeBytes() collects it. The first ADU with the recorded transaction id clears
 * the record, so a second copy of a reply is dropped.
 */
#include "master/modbustcptransport.h"

#include "master/roadhints.h"
#include "modbus/mbapcodec.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcModbusTcp, "mk64d.modbustcp", QtWarningMsg)

ModbusTcpTransport::ModbusTcpTransport(QString host, quint16 port, LineSettings line,
                                       QObject* parent)
    : SocketTransport("modbus-tcp", "the gateway", std::move(host), port, line, parent) {
    connect(&stream(), &TcpStream::readyRead, this, &ModbusTcpTransport::onReadyRead);
}

// The buffers are emptied before the base class connects, so half an ADU of the old connection
// never precedes bytes of the new one. m_nextTransaction runs on across connections.
void ModbusTcpTransport::open() {
    m_stream.clear();
    m_ready.clear();
    m_inFlight.reset();
    SocketTransport::open();
}

bool ModbusTcpTransport::send(const MasterRequest& request) {
    // Checked before an id is taken: a request refused here leaves the record of the one in flight
    // as it was.
    if (!canWrite() || request.pdu.size() > kMbapMaxPduLength)
        return false;
    // Each call takes a new id, retries included, so a late reply to an earlier attempt no longer
    // matches. After 65535 the 16-bit counter goes on at 0.
    const InFlight inFlight{m_nextTransaction++, request.address};
    m_inFlight = inFlight;
    return sendBytes(buildMbapAdu(inFlight.transactionId, inFlight.unitId, request.pdu.bytes()));
}

ByteFrame ModbusTcpTransport::takeBytes() {
    return std::exchange(m_ready, {});
}

void ModbusTcpTransport::discardInput() {
    // The start of an ADU stays: dropping it would put the stream out of step.
    m_ready.clear();
}

std::optional<std::size_t> ModbusTcpTransport::replyLength(const MasterRequest&,
                                                           const ByteFrame& head) const {
    // The size counts the header too: a read of two registers answers with a 6-byte PDU behind the
    // 7-byte header, 13 bytes in all.
    const MbapCut cut = cutMbapAdu(head);
    return cut.kind == MbapCut::Kind::Adu ? std::optional<std::size_t>(cut.size) : std::nullopt;
}

std::variant<Pdu, QString> ModbusTcpTransport::unwrap(const MasterRequest&,
                                                      const ByteFrame& reply) const {
    const MbapCut cut = cutMbapAdu(reply);
    // The sizes must be equal, so bytes after the ADU are refused as well as missing ones.
    if (cut.kind != MbapCut::Kind::Adu || cut.size != reply.size())
        return QString("a Modbus TCP reply cut short");
    if (const auto pdu = Pdu::fromBytes(cut.adu.pdu))
        return *pdu;
    return QString("a Modbus TCP reply without a PDU");
}

QString ModbusTcpTransport::badReplyHint(const ByteFrame& reply) const {
    return rtuOverTcpHint(reply, host(), tcpPort());
}

void ModbusTcpTransport::onReadyRead() {
    const QByteArray data = stream().readAll();
    m_stream.insert(m_stream.end(), data.begin(), data.end());
    // A slot connected to badFrame or to the arrival may delete this transport; the pointer is
    // then null and the loop ends without touching a member.
    const QPointer<ModbusTcpTransport> alive(this);
    // Each turn takes an ADU from the stream or ends; what stays is less than one ADU.
    while (alive) {
        const MbapCut cut = cutMbapAdu(m_stream);
        if (cut.kind == MbapCut::Kind::Incomplete)
            return;
        if (cut.kind == MbapCut::Kind::Bad) {
            // Nothing after a broken header can be framed: the next request starts afresh.
            const ByteFrame bytes = std::exchange(m_stream, {});
            // Cleared before the signal, so that a request sent from a slot keeps its own record.
            m_inFlight.reset();
            emit badFrame(cut.why, bytes);
            return;
        }
        const ByteFrame bytes(m_stream.begin(), m_stream.begin() + static_cast<long>(cut.size));
        m_stream.erase(m_stream.begin(), m_stream.begin() + static_cast<long>(cut.size));
        // With no request in flight, whatever arrives counts as another transaction and is
        // dropped.
        const MbapMatch match =
            m_inFlight ? matchMbapReply(cut.adu, m_inFlight->transactionId, m_inFlight->unitId)
                       : MbapMatch::OtherTransaction;
        if (match == MbapMatch::OtherTransaction) {
            ++m_dropped;
            qCDebug(lcModbusTcp) << "dropped a reply of transaction" << cut.adu.transactionId
                                 << GetHEXString(bytes).c_str();
            continue;
        }
        // Empties the record before any signal goes out and keeps the unit id for the message
        // below.
        const std::uint8_t unit = std::exchange(m_inFlight, std::nullopt)->unitId;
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
        // Stored before the arrival is told, so that a slot calling takeBytes() at once finds the
        // reply.
        m_ready.insert(m_ready.end(), bytes.begin(), bytes.end());
        tellArrival();
    }
}
