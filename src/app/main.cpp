#include "platform/qtplatform.h"
#include "platform/uilanguage.h"
#include "serial/backend/qtseriallibrary.h"
#include "ui/frmmain.h"
#include "ui/startup.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // English for an English-speaking user, else the Chinese texts with Qt's own in Chinese.
    const UiTranslations translations(userUiLanguage(), QStringLiteral("mk64d-console"));
    QtPlatform qt(ConsoleTitle());
    QtSerialLibrary serial(PortMap::fromSystem());

    // The splash makes the main window at its 15th tick; it lives until the program ends.
    std::unique_ptr<frmMain> window;
    Main(qt.platform, [&] {
        window = makeMainWindow(qt.platform, serial);
        window->showWindow();
    });
    return app.exec();
}
