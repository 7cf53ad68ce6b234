/*
 * Adds the trend command's options to the caller's parser, which has to happen before that parser
 * processes the arguments.
 */
#include "trend/trendoptions.h"

#include "client/reopenoption.h"

void addTrendOptions(QCommandLineParser& parser) {
    // Defaults are given as text, as the parser hands values back. "output" and "png" have none,
    // so their value is empty unless the user gives one. The 10080 minutes are 7 days.
    parser.addOptions({
        {"interval",
         "Time from one reading's start to the next in ms (default 1000; 0: back to back).", "MS",
         "1000"},
        {"count", "Readings to take (default 0: until the window is closed or Ctrl+C).", "N", "0"},
        {"output", "Log the readings to FILE.csv as watch --csv writes them.", "FILE.csv"},
        {"window",
         QString("Minutes of time the chart shows, up to 10080 (default %1).")
             .arg(TrendDefaultWindowMinutes),
         "MINUTES", QString::number(TrendDefaultWindowMinutes)},
        {"png",
         "With --count: save the chart as a PNG picture to FILE instead of showing a window.",
         "FILE"},
    });
    addReopenOption(parser);
}
