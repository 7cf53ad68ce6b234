#pragma once

#include <QString>

// Opens a target (a web address) with the system's default action. Failures are not reported.
class Shell {
public:
    static constexpr int SW_SHOWNOACTIVATE = 4;
    virtual ~Shell() = default;
    // An empty directory means none.
    virtual void open(const QString& target, const QString& directory, int showCommand) = 0;
};
