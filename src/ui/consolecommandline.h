#pragma once

#include <optional>
#include <string>

// The console takes no command line but `--version` (`-v`) and `--help` (`-h`, `-?`), which it
// answers on standard output without a window or a display. Other arguments are left to Qt.
struct ConsoleAnswer {
    std::string text;
};

// The text to print and exit with for `argv` (program name first), or nothing to start the
// window. The first of the two that is given wins.
std::optional<ConsoleAnswer> consoleCommandLineAnswer(int argc, const char* const* argv,
                                                      const char* version);
