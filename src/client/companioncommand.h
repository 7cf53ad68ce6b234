#pragma once

#include "client/commandcontext.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <functional>

// One command of a companion program: its name, usage line and summary for the help, its own
// options, and what runs it.
struct CompanionCommand {
    const char* name;
    const char* arguments; // for the usage line
    const char* summary;
    std::function<void(QCommandLineParser&)> addOptions;
    std::function<int(const CommandContext&)> run;
    // Set for a command that another program runs: the whole command line goes there unparsed,
    // its options included, and that program's exit code is the command's.
    std::function<int(QTextStream& err)> handOver;
};
