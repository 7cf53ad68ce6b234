/*
 * Passes the request to the platform's Shell with its arguments unchanged.
 */
#include "ui/shellopen.h"

#include "platform/shell.h"

void ShellOpen(Shell& shell, const QString& target, const QString& directory,
               std::int32_t showCommand) {
    shell.open(target, directory, showCommand);
}
