#pragma once

#include "trend/trendreading.h"

#include <cstdint>
#include <optional>

// Figures of one register over every reading since the start or the last clear (not only the
// shown window): values in tenths of a degree, so that they compare exactly with the log.
struct TrendStatistics {
    int values = 0; // readings that gave a value
    int failed = 0; // readings that failed, for any reason
    std::optional<std::int16_t> last, min, max;
    std::int64_t sumTenths = 0;
    std::optional<TrendOutcome> lastOutcome; // of the latest reading, value or failure

    void add(const TrendReading& reading);
    // Mean in degrees; nullopt before the first value.
    std::optional<double> meanDegrees() const;
};
