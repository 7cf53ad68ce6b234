#pragma once

#include "master/requestoutcome.h"
#include "modbus/framecodec.h"

#include <QString>

#include <cstdint>
#include <vector>

struct MasterResult {
    RequestOutcome outcome = RequestOutcome::TimedOut;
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
