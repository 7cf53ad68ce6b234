#pragma once

#include <QString>
#include <QTextStream>

// Commands whose libraries would slow every other command's start (the trend window's widgets,
// the service's HTTP server and MQTT client) run in programs of their own, built and installed
// beside mk64d: the command hands its whole command line to that program.

// The program `name` beside the running one.
QString siblingProgramPath(const QString& name);

// Hands this process's command line to `program`. Returns only when that program could not be
// started, with the exit code; the reason goes to `err`, headed by `mk64d COMMAND`.
int launchProgram(const QString& program, const QString& command, QTextStream& err);
