/*
 * Builds readings from register values or failures and gives each outcome its word. The factory
 * functions see to it that what they mark as Value is a real measurement.
 */
#include "trend/trendreading.h"

#include "device/registermap.h"

// The words of the log's status column (outcomeWord), so that the figures and the log agree.
QString outcomeText(TrendOutcome outcome) {
    switch (outcome) {
    case TrendOutcome::Value:
        return QString();
    case TrendOutcome::TimeOut:
        return QStringLiteral("time-out");
    case TrendOutcome::BadFrame:
        return QStringLiteral("bad-frame");
    case TrendOutcome::ErrorValue:
        return QStringLiteral("error");
    case TrendOutcome::Exception:
        return QStringLiteral("exception");
    case TrendOutcome::PortGone:
        return QStringLiteral("port-gone");
    case TrendOutcome::NotSent:
        return QStringLiteral("not-sent");
    }
    // Reached only by a number that matches no enumerator, which a cast from a request outcome
    // could bring.
    return QString();
}

TrendReading TrendReading::value(qint64 timeMs, const QString& name, std::int16_t tenths) {
    // Kept as a value, it would enter the minimum and the mean as -204.8 degrees.
    if (tenths == MeasurementError)
        return failed(timeMs, name, TrendOutcome::ErrorValue);
    return {timeMs, name, TrendOutcome::Value, tenths};
}

TrendReading TrendReading::failed(qint64 timeMs, const QString& name, TrendOutcome why) {
    // A failure marked as Value would pass ok() and count as 0.0 degrees, so it becomes BadFrame.
    return {timeMs, name, why == TrendOutcome::Value ? TrendOutcome::BadFrame : why, 0};
}
