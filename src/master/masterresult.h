#pragma once

#include "modbus/framecodec.h"

#include <QString>

#include <cstdint>
#include <vector>

enum class MasterStatus {
    Ok,        // the reply was good: `values` of a read, the echo of a write
    Exception, // the module refused: `exceptionCode`
    TimeOut,   // no reply, or no complete one, within the time-out, on every attempt
    BadFrame,  // a reply came but was not a good answer (CRC, length, station, function)
    PortGone,  // the port vanished or would take no bytes
};

struct MasterResult {
    MasterStatus status = MasterStatus::TimeOut;
    std::vector<std::uint16_t> values;
    std::uint8_t exceptionCode = 0;
    ByteFrame reply;  // the last reply's bytes, as they came
    int attempts = 0; // requests sent
    QString detail;   // why a frame was bad, or why the port went
};

// Name of a Modbus exception code: "illegal data address" for 2; "unknown exception" else.
QString exceptionName(std::uint8_t code);
// One line for the user: "time-out", "exception 2 (illegal data address)", ...
QString describe(const MasterResult& result);
// Short word of a status for logs and CSV: ok, exception, time-out, bad-frame, port-gone.
QString statusWord(MasterStatus status);
