#pragma once

#include "master/modbusmaster.h"
#include "master/transport.h"

#include <QCommandLineParser>
#include <QStringList>
#include <QTextStream>

#include <memory>

class Clock;
class TimerFactory;

// mk64d serve NAME... [--addresses LIST] [--interval MS] [--metrics HOST:PORT]
//                     [--mqtt mqtt://HOST:PORT/PREFIX] [--client-id ID] [--queue N]
inline constexpr const char* serveArguments =
    "NAME...|all [--addresses LIST] [--interval MS] [--metrics HOST:PORT] "
    "[--mqtt mqtt://HOST:PORT/PREFIX] [--client-id ID] [--queue N]";
inline constexpr const char* serveSummary =
    "Poll the listed stations of one line in turn and serve their readings: a Prometheus "
    "scrape at http://HOST:PORT/metrics and/or MQTT messages (QoS 1, retained) to "
    "PREFIX/<station>/<name>, with a status topic PREFIX/status. Runs until SIGTERM or Ctrl+C.";

// The serve command's own options, beside the common ones.
void addServeOptions(QCommandLineParser& parser);

// The line the command polls: its road, the master's settings, and the station that the
// common --address names (polled when --addresses is not given).
struct ServeLine {
    std::unique_ptr<Transport> transport;
    MasterSettings master;
    int address = 1;
};

// Runs the service until SIGTERM or SIGINT; 0 after a clean stop, 2 for a bad command line or
// an endpoint that cannot be set up (nothing was polled then).
int runServe(const QCommandLineParser& parser, const QStringList& names, ServeLine line,
             QTextStream& err, TimerFactory& timers, Clock& clock);
