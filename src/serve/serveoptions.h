#pragma once

#include <QCommandLineParser>

// mk64d serve NAME... [--addresses LIST] [--interval MS] [--metrics HOST:PORT]
//                     [--mqtt mqtt[s]://[USER@]HOST:PORT/PREFIX] [--mqtt-password-file FILE]
//                     [--mqtt-ca FILE] [--mqtt-cert FILE --mqtt-key FILE] [--client-id ID]
//                     [--queue N] [--ha-discovery [--ha-prefix PREFIX]]
inline constexpr const char* serveArguments =
    "NAME...|all [--addresses LIST] [--interval MS] [--metrics HOST:PORT] "
    "[--mqtt mqtt[s]://[USER@]HOST:PORT/PREFIX] [--mqtt-password-file FILE] [--mqtt-ca FILE] "
    "[--mqtt-cert FILE --mqtt-key FILE] [--client-id ID] [--queue N] "
    "[--ha-discovery [--ha-prefix PREFIX]]";
inline constexpr const char* serveSummary =
    "Poll the listed stations of one line in turn and serve their readings: a Prometheus "
    "scrape at http://HOST:PORT/metrics and/or MQTT messages (QoS 1, retained) to "
    "PREFIX/<station>/<name>, with a status topic PREFIX/status. Runs until SIGTERM or Ctrl+C.";

// The serve command's own options, beside the common ones.
void addServeOptions(QCommandLineParser& parser);
