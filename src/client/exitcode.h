#pragma once

// What the companion's process returns.
enum ExitCode : int {
    ExitOk = 0,
    ExitDeviceError = 1,   // time-out, exception reply, bad frame, vanished or unopenable port
    ExitUsage = 2,         // bad command line or a refused value: nothing was sent
    ExitInterrupted = 130, // Ctrl+C or SIGTERM ended a command that had begun to send
};
