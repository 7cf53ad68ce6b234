#include "platform/platform.h"
#include "platform/qtclock.h"
#include "platform/qteventpump.h"
#include "platform/qtmessageboxes.h"
#include "platform/qtsettingsstore.h"
#include "platform/qtshell.h"
#include "platform/qttimer.h"
#include "serial/backend/qtseriallibrary.h"
#include "ui/frmmain.h"
#include "ui/startup.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);

    QtClock clock;
    QtTimerFactory timers;
    // Message boxes given no title show the application's title.
    QtMessageBoxes messages(QStringLiteral("MK64-D 调试软件"));
    QtSettingsStore settings;
    QtEventPump events;
    QtShell shell;
    const Platform platform{clock, timers, messages, settings, events, shell};
    QtSerialLibrary serial(PortMap::fromSystem());

    // The splash makes the main window at its 15th tick; it lives until the program ends.
    std::unique_ptr<frmMain> window;
    Main(platform, [&] {
        window = std::make_unique<frmMain>(platform, serial);
        window->setPortDescriber(
            [&serial](std::int32_t port) { return serial.portMap().devicePath(port); });
        window->showWindow();
    });
    return app.exec();
}
