/*
 * Creates the splash and the main window, and holds the state that the splash timer works with.
 */
#include "ui/startup.h"

#include "serial/backend/qtseriallibrary.h"
#include "ui/frmmain.h"
#include "ui/frmsplash.h"

#include <QApplication>

bool SplashRunning = false;
std::int32_t SplashTicks = 0;

frmSplash* Main(const Platform& platform, std::function<void()> showMainWindow) {
    QApplication::setQuitOnLastWindowClosed(true);
    // Set before show(), because the splash looks at it when it is activated.
    SplashRunning = true;
    auto* splash = new frmSplash(platform, std::move(showMainWindow));
    splash->show();
    return splash;
}

QString ConsoleTitle() {
    return QCoreApplication::translate("frmMain", "MK64-D 调试软件");
}

std::unique_ptr<frmMain> makeMainWindow(const Platform& platform, QtSerialLibrary& serial) {
    auto window = std::make_unique<frmMain>(platform, serial);
    // The lambda holds a reference to `serial`, which must therefore outlive the describer kept by
    // the window.
    window->setPortDescriber(
        [&serial](std::int32_t port) { return serial.portMap().devicePath(port); });
    return window;
}
