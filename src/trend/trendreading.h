#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdint>

// How one reading of a register ended.
enum class TrendOutcome {
    Value,      // a temperature in tenths of a degree
    TimeOut,    // no reply in time
    BadFrame,   // a reply with a bad CRC or the wrong shape
    ErrorValue, // the module's error value -2048: the measurement failed
    Exception,  // an exception reply
    PortGone,   // the port vanished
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
    bool ok() const { return outcome == TrendOutcome::Value; }
};
