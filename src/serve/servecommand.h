#pragma once

#include "master/modbusmaster.h"
#include "master/transport.h"
#include "serve/serveoptions.h"

#include <QCommandLineParser>
#include <QStringList>
#include <QTextStream>

#include <memory>

class Clock;
class PreciseTimers;
class TimerFactory;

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
             QTextStream& err, TimerFactory& timers, Clock& clock, PreciseTimers& precise);
