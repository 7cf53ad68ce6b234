#pragma once

#include "client/commonoptions.h"

#include <QCommandLineParser>
#include <QTextStream>

class Clock;
class PreciseTimers;
class TimerFactory;

// What a command runs with: its parsed options and arguments, the streams, and time.
struct CommandContext {
    CommonOptions options;
    const QCommandLineParser& parser;
    QStringList arguments; // after the command's name
    QTextStream& out;
    QTextStream& err;
    TimerFactory& timers;
    Clock& clock;
    PreciseTimers& precise; // the silence between a line's frames
};
