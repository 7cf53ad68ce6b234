#pragma once

// Modbus TCP bytes as the tests' sockets carry them.

#include "modbus/framecodec.h"
#include "modbus/mbapcodec.h"

#include <QByteArray>
#include <QString>

inline QByteArray raw(const ByteFrame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

inline QString hex(const QByteArray& data) {
    return QString::fromStdString(GetHEXString(ByteFrame(data.begin(), data.end())));
}

// The ADU of a PDU given in hex ("03 00 28 00 01").
inline QByteArray adu(std::uint16_t transactionId, std::uint8_t unitId, const char* pduHex) {
    return raw(buildMbapAdu(transactionId, unitId, GetByteArrForHexString(pduHex, " ").value()));
}
