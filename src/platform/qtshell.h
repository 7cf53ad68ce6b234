#pragma once

#include "platform/shell.h"

// Opens the target with QDesktopServices, the desktop's default handler for it.
class QtShell final : public Shell {
public:
    void open(const QString& target, const QString& directory, int showCommand) override;
};
