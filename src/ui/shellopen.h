#pragma once

#include <QString>

#include <cstdint>

class Shell;

// Opens `target` with the system's default action, without an owner window or parameters;
// an empty directory means none. What the shell answers is not looked at.
void ShellOpen(Shell& shell, const QString& target, const QString& directory,
               std::int32_t showCommand);
