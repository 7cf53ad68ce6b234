// mk64d-trend: the trend window; `mk64d trend` hands its command line here.
#include "client/runcompanion.h"
#include "platform/uilanguage.h"
#include "trend/trendcommand.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char* argv[]) {
    // It runs the one command, whose name may be left out; its version is its own.
    std::vector<char*> arguments(argv, argv + argc);
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v") ||
            !std::strcmp(argv[i], "-version")) {
            std::printf("mk64d-trend %s\n", MK64D_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        named = named || !std::strcmp(argv[i], "trend");
    }
    char command[] = "trend";
    if (!named)
        arguments.insert(arguments.begin() + 1, command);
    int count = int(arguments.size());
    arguments.push_back(nullptr);

    const TrendPlatform platform = prepareTrendPlatform(count, arguments.data());
    QApplication app(count, arguments.data());
    // The window speaks the console's language.
    const UiTranslations translations(userUiLanguage(), QStringLiteral("mk64d-trend"));
    QCoreApplication::setApplicationName("mk64d");
    QCoreApplication::setApplicationVersion(MK64D_VERSION);
    return runCompanionProgram({trendCompanionCommand(platform)});
}
