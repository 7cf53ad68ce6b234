#pragma once

#include "sim/simmodule.h"

#include <cstddef>

// The simulated module's line speed index of a rate in bit/s (the value its line speed register
// holds); -1 for a rate not in its list. For tests that link the simulator.
inline int speedIndexOf(long rate) {
    for (std::size_t i = 0; i < SimModule::LineSpeeds.size(); ++i)
        if (SimModule::LineSpeeds[i] == rate)
            return static_cast<int>(i);
    return -1;
}
