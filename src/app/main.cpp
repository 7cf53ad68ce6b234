#include "platform/qtplatform.h"
#include "platform/uilanguage.h"
#include "serial/backend/qtseriallibrary.h"
#include "ui/consolecommandline.h"
#include "ui/frmmain.h"
#include "ui/startup.h"

#include <QApplication>

#include <cstdio>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char* argv[]) {
    // Answered before the application object exists: without a display Qt would abort there.
    if (const auto answer = consoleCommandLineAnswer(argc, argv, MK64D_VERSION)) {
#ifdef Q_OS_WIN
        // A window program has no console of its own: it answers in the one it was started from.
        if (AttachConsole(ATTACH_PARENT_PROCESS))
            std::freopen("CONOUT$", "w", stdout);
#endif
        std::fputs(answer->text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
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
