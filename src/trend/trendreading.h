#pragma once

#include "master/requestoutcome.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>

// How one reading of a register ended: how its request ended (the same values), or the
// module's error value in a good reply.
enum class TrendOutcome {
    Value = int(RequestOutcome::Answered), // a temperature in tenths of a degree
    Exception = int(RequestOutcome::Exception),
    TimeOut = int(RequestOutcome::TimedOut),
    BadFrame = int(RequestOutcome::BadFrame),
    PortGone = int(RequestOutcome::PortGone),
    NotSent = int(RequestOutcome::NotSent),
    ErrorValue = 0x100, // the module's error value -2048: the measurement failed
};

// Text of an outcome as the trend window shows it ("time-out", "error", ...); empty for Value.
QString outcomeText(TrendOutcome outcome);

// One reading of one register at one moment: a value, or the reason it failed.
struct TrendReading {
    qint64 timeMs = 0; // milliseconds since the epoch (or any steady origin)
    QString name;      // register name, e.g. "temp-ch1"
    TrendOutcome outcome = TrendOutcome::Value;
    std::int16_t tenths = 0; // the register as read, when outcome is Value

    // A register read as `tenths`; the module's error value becomes an ErrorValue failure.
    static TrendReading value(qint64 timeMs, const QString& name, std::int16_t tenths);
    static TrendReading failed(qint64 timeMs, const QString& name, TrendOutcome why);
    // A reading whose request did not end in an answer.
    static TrendReading failed(qint64 timeMs, const QString& name, RequestOutcome why) {
        return failed(timeMs, name, static_cast<TrendOutcome>(why));
    }
    bool ok() const { return outcome == TrendOutcome::Value; }
};
