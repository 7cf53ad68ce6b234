#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class frmMain;
class frmSplash;
class QtSerialLibrary;
struct Platform;

// The title message boxes show when they are given none.
QString ConsoleTitle();

// The main window on the real serial backend, each port's device as its tooltip; not yet shown.
std::unique_ptr<frmMain> makeMainWindow(const Platform& platform, QtSerialLibrary& serial);

// Start-up state: true from Main until the splash's 15th tick; decides at each activation of
// the splash whether its timer runs.
extern bool SplashRunning;
// Ticks of the splash timer so far; back to 0 at the 20th tick.
extern std::int32_t SplashTicks;

// Entry procedure: sets SplashRunning and shows the splash (not modal), then returns. The
// program ends when its last window closes. `showMainWindow` creates, loads and shows the
// main window; the splash calls it at its 15th tick.
frmSplash* Main(const Platform& platform, std::function<void()> showMainWindow);
