// mk64d-trend: the companion with the trend window; `mk64d trend` hands its command line here.
#include "companion/companion.h"
#include "platform/qtclock.h"
#include "platform/qttimer.h"
#include "platform/uilanguage.h"
#include "trend/trendcommand.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char* argv[]) {
    const TrendPlatform platform = prepareTrendPlatform(argc, argv);
    QApplication app(argc, argv);
    // The window speaks the console's language.
    const UiTranslations translations(userUiLanguage(), QStringLiteral("mk64d-trend"));
    QCoreApplication::setApplicationName("mk64d");
    QCoreApplication::setApplicationVersion(MK64D_VERSION);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QtTimerFactory timers;
    QtClock clock;
    setTrendRunner(
        [&platform](const CommandContext& context) { return runTrend(context, platform); });
    const int code = runCompanion(QCoreApplication::arguments(), out, err, timers, clock);
    out.flush();
    err.flush();
    return code;
}
