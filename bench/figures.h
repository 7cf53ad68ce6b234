#pragma once

#include <algorithm>
#include <vector>

// Median of a benchmark's samples; 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// The silence a Modbus RTU line keeps between frames, in ms: 3.5 characters of 10 bits (start,
// 8 data, stop), and a fixed 1.75 ms above 19200 bit/s.
inline double lineGapMs(int baud) {
    return baud > 19200 ? 1.75 : 3.5 * 10 * 1000.0 / baud;
}
