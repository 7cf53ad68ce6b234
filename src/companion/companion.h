#pragma once

#include <QStringList>
#include <QTextStream>

class Clock;
class TimerFactory;

// The companion's whole command line (program name first); returns the exit code.
int runCompanion(const QStringList& arguments, QTextStream& out, QTextStream& err,
                 TimerFactory& timers, Clock& clock);
