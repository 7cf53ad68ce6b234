/*
 * Builds the hints for a wrongly named road; the RTU hint appears only if the reply's start parses
 * as a whole RTU frame.
 */
#include "master/roadhints.h"

#include "modbus/rtuadu.h"

QString rtuOverTcpHint(const ByteFrame& reply, const QString& host, quint16 port) {
    const auto length = rtuReplyLength(reply);
    if (!length || *length > reply.size())
        return {};
    // Only the first frame is parsed, since bytes that follow it would spoil the CRC check.
    const ByteFrame head(reply.begin(), reply.begin() + static_cast<long>(*length));
    if (!std::holds_alternative<RtuAdu>(parseRtuFrame(head)))
        return {};
    return QString("; the peer seems to speak RTU over TCP (an RTU reply with its CRC): use "
                   "--port tcp://%1:%2")
        .arg(host)
        .arg(port);
}

QString silentModbusTcpHint(const QString& host, quint16 port) {
    return QString("nothing came back; a Modbus TCP device stays silent on RTU frames: if this "
                   "is one, use --port modbus-tcp://%1:%2")
        .arg(host)
        .arg(port);
}
