#pragma once

#include <string>

// The simulator's servers run on the real clock.

// Milliseconds on the monotonic clock.
double simNowMs();
// Writes `text` to stderr after the local time of day (hh:mm:ss.mmm).
void simLogLine(const std::string& text);
