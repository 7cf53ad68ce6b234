#pragma once

#include "platform/platform.h"
#include "platform/qtclock.h"
#include "platform/qteventpump.h"
#include "platform/qtmessageboxes.h"
#include "platform/qtsettingsstore.h"
#include "platform/qtshell.h"
#include "platform/qttimer.h"

#include <QString>

// The Qt services in one object, as the program runs them (the tests' TestPlatform is its
// virtual-time mirror). Make it after the QApplication.
struct QtPlatform {
    // Message boxes given no title of their own show `applicationTitle`.
    explicit QtPlatform(const QString& applicationTitle) : messages(applicationTitle) {}
    QtPlatform(const QtPlatform&) = delete;
    QtPlatform& operator=(const QtPlatform&) = delete;

    // These services with the message boxes and the shell call replaced, e.g. by recorders.
    Platform with(MessageBoxes& otherMessages, Shell& otherShell) {
        return Platform{clock, timers, otherMessages, settings, events, otherShell};
    }

    QtClock clock;
    QtTimerFactory timers;
    QtMessageBoxes messages;
    QtSettingsStore settings;
    QtEventPump events;
    QtShell shell;
    Platform platform{clock, timers, messages, settings, events, shell};
};
