#pragma once

#include "clock.h"
#include "eventpump.h"
#include "messageboxes.h"
#include "settingsstore.h"
#include "shell.h"
#include "timer.h"
#include "timerfactory.h"

// The toolkit services the console takes, handed down from main() or from a test.
struct Platform {
    Clock& clock;
    TimerFactory& timers;
    MessageBoxes& messages;
    SettingsStore& settings;
    EventPump& events;
    Shell& shell;
};
