/*
 * Helpers around the serial library's interface: routine names, the split of a mode word into its
 * fields, and the check of a flow mask. They keep no state and touch no port.
 */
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

std::optional<ModeWord> decodeModeWord(int mode) {
    // Stray bits are refused here, since the field masks below would silently drop them.
    if ((mode & ~SerialLibrary::MODE_MASK) != 0)
        return std::nullopt;
    ModeWord word;
    switch (mode & SerialLibrary::PARITY_MASK) {
    case SerialLibrary::P_NONE:
        word.parity = Parity::None;
        break;
    case SerialLibrary::P_ODD:
        word.parity = Parity::Odd;
        break;
    case SerialLibrary::P_EVEN:
        word.parity = Parity::Even;
        break;
    // The parity field is three bits wide, so a value such as 0x10 matches no case.
    default:
        return std::nullopt;
    }
    // Codes 0 to 3 mean 5 to 8 bits: mode 0x1F gives 8 data bits, even parity, two stop bits.
    word.dataBits = 5 + (mode & SerialLibrary::DATA_BITS_MASK);
    word.twoStopBits = (mode & SerialLibrary::STOP_BITS_MASK) == SerialLibrary::STOP_2;
    return word;
}

bool flowMaskValid(int mask) {
    constexpr int hardware = SerialLibrary::CTS_FLOW | SerialLibrary::RTS_FLOW;
    constexpr int software = SerialLibrary::SW_FLOW;
    if ((mask & ~(hardware | software)) != 0)
        return false;
    // 0 and 0x03 pass; 0x0D has bits of both kinds and fails.
    return (mask & hardware) == 0 || (mask & software) == 0;
}
