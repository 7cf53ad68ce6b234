#pragma once

#include <QStringList>
#include <QTextStream>

#include <functional>

class Clock;
class TimerFactory;
struct CommandContext;

// The companion's whole command line (program name first); returns the exit code.
int runCompanion(const QStringList& arguments, QTextStream& out, QTextStream& err,
                 TimerFactory& timers, Clock& clock);

// Runs `mk64d trend` in this program (mk64d-trend, which holds the trend window, sets it);
// without one the command hands its command line to mk64d-trend.
void setTrendRunner(std::function<int(const CommandContext&)> runner);

// Runs `mk64d serve` in this program (mk64d-serve, which holds the HTTP server and the MQTT
// client, sets it); without one the command hands its command line to mk64d-serve.
void setServeRunner(std::function<int(const CommandContext&)> runner);
