// mk64d-trend: the trend window; `mk64d trend` hands its command line here.
#include "client/runcompanion.h"
#include "platform/uilanguage.h"
#include "trend/trendcommand.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    const TrendPlatform platform = prepareTrendPlatform(argc, argv);
    QApplication app(argc, argv);
    // The window speaks the console's language.
    const UiTranslations translations(userUiLanguage(), QStringLiteral("mk64d-trend"));
    QCoreApplication::setApplicationName("mk64d");
    QCoreApplication::setApplicationVersion(MK64D_VERSION);
    return runCompanionProgram({trendCompanionCommand(platform)});
}
