// Ctrl+C, Ctrl+Break and the console window's close box come as console control events, on a
// thread of their own: the watch posts a call to its own thread. After a close event Windows
// ends the process once the handler returns, so the handler holds on until the command has
// ended and the process exits (Windows allows 5 s).
#include "client/interruptwatch.h"

#include <QMetaObject>

#include <mutex>

#include <windows.h>

namespace {

std::mutex watchLock;
InterruptWatch* activeWatch = nullptr;

BOOL WINAPI onControl(DWORD event) {
    {
        const std::lock_guard<std::mutex> hold(watchLock);
        if (!activeWatch)
            return FALSE; // the default: the process ends
        InterruptWatch* watch = activeWatch;
        QMetaObject::invokeMethod(
            watch, [watch] { emit watch->interrupted(); }, Qt::QueuedConnection);
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE); // the command ends and exits the process meanwhile
    return TRUE;
}

} // namespace

struct InterruptWatch::Private {};

InterruptWatch::InterruptWatch(QObject* parent) : QObject(parent), d(new Private) {
    const std::lock_guard<std::mutex> hold(watchLock);
    activeWatch = this;
    SetConsoleCtrlHandler(onControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
    {
        const std::lock_guard<std::mutex> hold(watchLock);
        activeWatch = nullptr;
    }
    SetConsoleCtrlHandler(onControl, FALSE);
    delete d;
}
