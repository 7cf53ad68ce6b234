#pragma once

#include "client/companioncommand.h"

// Commands whose libraries would slow every other command's start (the trend window's widgets,
// the service's HTTP server and MQTT client) run in programs of their own, built and installed
// beside mk64d. mk64d knows their names, usage lines and summaries (for its overview) and hands
// the whole command line over; the program beside it parses the command's options.
struct SiblingCommand {
    const char* name;
    const char* program;
    const char* arguments; // for the usage line
    const char* summary;
    const char* package; // the Debian package that installs the program
};

inline constexpr SiblingCommand trendSibling{
    "trend", "mk64d-trend",
    "NAME... [--interval MS] [--output FILE.csv] [--window MINUTES] [--count N --png FILE] "
    "[--no-reopen]",
    "Show registers in degrees as a live chart with their last, lowest, highest and mean value "
    "and failed readings; the readings are logged as watch --csv writes them. With --count N "
    "--png FILE, take N readings and save the chart as a picture without a window.",
    "mk64d-console"};

inline constexpr SiblingCommand serveSibling{
    "serve", "mk64d-serve",
    "NAME...|all [--addresses LIST] [--interval MS] [--metrics HOST:PORT] "
    "[--mqtt mqtt[s]://[USER@]HOST:PORT/PREFIX] [--mqtt-password-file FILE] [--mqtt-ca FILE] "
    "[--mqtt-cert FILE --mqtt-key FILE] [--client-id ID] [--queue N] "
    "[--ha-discovery [--ha-prefix PREFIX]] [--mqtt-writes]",
    "Poll the listed stations of one line in turn and serve their readings: a Prometheus "
    "scrape at http://HOST:PORT/metrics and/or MQTT messages (QoS 1, retained) to "
    "PREFIX/<station>/<name>, with a status topic PREFIX/status. Runs until SIGTERM or Ctrl+C.",
    "mk64d"};

// What to do when the program is not beside mk64d: the package that installs it.
QString missingProgramHint(const SiblingCommand& command);

// mk64d's entry for the command: hands the command line to the program beside mk64d; when it
// is missing, says where it comes from.
CompanionCommand handedOver(const SiblingCommand& command);

// The entry in the program that runs the command.
CompanionCommand ranHere(const SiblingCommand& command,
                         std::function<void(QCommandLineParser&)> addOptions,
                         std::function<int(const CommandContext&)> run);
