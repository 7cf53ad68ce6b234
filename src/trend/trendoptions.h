#pragma once

#include <QCommandLineParser>
#include <QTextStream>

// `mk64d trend`: its usage line, summary and options beside the common ones.
inline constexpr const char* trendArguments =
    "NAME... [--interval MS] [--output FILE.csv] [--window MINUTES] [--count N --png FILE]";
inline constexpr const char* trendSummary =
    "Show registers in degrees as a live chart with their last, lowest, highest and mean value "
    "and failed readings; the readings are logged as watch --csv writes them. With --count N "
    "--png FILE, take N readings and save the chart as a picture without a window.";
inline constexpr int TrendDefaultWindowMinutes = 10;

void addTrendOptions(QCommandLineParser& parser);

// The window needs the widget libraries, which the companion itself does not load (they would
// slow every command's start): `mk64d trend` hands its command line to mk64d-trend, the same
// companion with the trend window, found beside the running program. Returns only when that
// program could not be started, with the exit code; the reason goes to `err`.
int launchTrendProgram(QTextStream& err);
// Where the trend program is looked for.
QString trendProgramPath();
