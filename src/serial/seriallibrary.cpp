#include "serial/seriallibrary.h"

const char* routineName(SerialRoutine routine) {
    switch (routine) {
    case SerialRoutine::Open:
        return "sio_open";
    case SerialRoutine::Close:
        return "sio_close";
    case SerialRoutine::Ioctl:
        return "sio_ioctl";
    case SerialRoutine::FlowCtrl:
        return "sio_flowctrl";
    case SerialRoutine::Dtr:
        return "sio_DTR";
    case SerialRoutine::Rts:
        return "sio_RTS";
    case SerialRoutine::GetBaud:
        return "sio_getbaud";
    case SerialRoutine::SetWriteTimeouts:
        return "sio_SetWriteTimeouts";
    case SerialRoutine::GetWriteTimeouts:
        return "sio_GetWriteTimeouts";
    case SerialRoutine::Read:
        return "sio_read";
    case SerialRoutine::Write:
        return "sio_write";
    }
    return "?";
}
