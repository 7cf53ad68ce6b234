/*
 * Sums up one register's readings in whole tenths, so that rounding enters only in meanDegrees().
 */
#include "trend/trendstatistics.h"

#include <algorithm>

void TrendStatistics::add(const TrendReading& reading) {
    lastOutcome = reading.outcome;
    // A failure leaves last, min and max at the values before it.
    if (!reading.ok()) {
        ++failed;
        return;
    }
    ++values;
    last = reading.tenths;
    min = std::min(min.value_or(reading.tenths), reading.tenths);
    max = std::max(max.value_or(reading.tenths), reading.tenths);
    sumTenths += reading.tenths;
}

std::optional<double> TrendStatistics::meanDegrees() const {
    if (values == 0)
        return std::nullopt;
    // Values of 211 and 214 give 425 / 2 / 10 = 21.25 degrees.
    return static_cast<double>(sumTenths) / values / 10.0;
}
