#pragma once

#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/messageboxes.h"
#include "platform/settingsstore.h"
#include "platform/shell.h"
#include "platform/timer.h"
#include "platform/timerfactory.h"

// The toolkit services the console takes, handed down from main() or from a test.
struct Platform {
    Clock& clock;
    TimerFactory& timers;
    MessageBoxes& messages;
    SettingsStore& settings;
    EventPump& events;
    Shell& shell;
};
