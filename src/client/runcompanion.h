#pragma once

#include "client/companioncommand.h"

#include <QStringList>
#include <QTextStream>

#include <optional>
#include <vector>

class Clock;
class PreciseTimers;
class TimerFactory;

// A companion program's whole command line (program name first) against its table of
// commands; returns the exit code. A command that another program runs is handed over as soon
// as its name is found.
int runCompanion(const std::vector<CompanionCommand>& commands, const QStringList& arguments,
                 QTextStream& out, QTextStream& err, TimerFactory& timers, Clock& clock,
                 PreciseTimers& precise);

// --version and --help of a command line whose command runs here, answered without an
// application object (so before one is made, leaving its start-up out); nullopt for any other
// command line, which runCompanion() then runs. The application's name and version are set.
std::optional<int> answerWithoutApplication(const std::vector<CompanionCommand>& commands,
                                            const QStringList& arguments, QTextStream& out);

// The same on this process's command line and standard streams, with Qt's clock and timers;
// the application object is the caller's.
int runCompanionProgram(const std::vector<CompanionCommand>& commands);
