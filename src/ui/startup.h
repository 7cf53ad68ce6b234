#pragma once

#include <cstdint>
#include <functional>

class frmSplash;
struct Platform;

// Start-up state: true from Main until the splash's 15th tick; decides at each activation of
// the splash whether its timer runs.
extern bool SplashRunning;
// Ticks of the splash timer so far; back to 0 at the 20th tick.
extern std::int32_t SplashTicks;

// Entry procedure: sets SplashRunning and shows the splash (not modal), then returns. The
// program ends when its last window closes. `showMainWindow` creates, loads and shows the
// main window; the splash calls it at its 15th tick.
frmSplash* Main(const Platform& platform, std::function<void()> showMainWindow);
