#include "ui/startup.h"

#include "ui/frmsplash.h"

#include <QApplication>

bool SplashRunning = false;
std::int32_t SplashTicks = 0;

frmSplash* Main(const Platform& platform, std::function<void()> showMainWindow) {
    QApplication::setQuitOnLastWindowClosed(true);
    SplashRunning = true;
    auto* splash = new frmSplash(platform, std::move(showMainWindow));
    splash->show();
    return splash;
}
