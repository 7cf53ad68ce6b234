/*
 * Compares the arguments in order with a few fixed spellings and returns a finished text at the
 * first match; printing and exiting are left to the caller.
 */
#include "ui/consolecommandline.h"

#include <string_view>

std::optional<ConsoleAnswer> consoleCommandLineAnswer(int argc, const char* const* argv,
                                                      const char* version) {
    // Starts past the program name, so an argc of 0 or 1 skips the loop and gives nothing.
    for (int i = 1; i < argc; ++i) {
        // The view makes == compare characters, not pointers; only whole arguments match, so "-vh"
        // is passed over.
        const std::string_view argument(argv[i]);
        if (argument == "--version" || argument == "-v" || argument == "-version")
            return ConsoleAnswer{std::string("mk64d-console ") + version + '\n'};
        // "-help", "-?" and "-version" are accepted too, though the text below doesn't list them.
        if (argument == "--help" || argument == "-h" || argument == "-help" || argument == "-?")
            return ConsoleAnswer{
                "Usage: mk64d-console [--help | --version]\n"
                "The MK64-D console: a window that opens a serial port, reads and sets the\n"
                "registers of an MK64-D temperature module (Modbus RTU), finds a module on\n"
                "COM1 to COM16 and shows every frame sent and received.\n"
                "\n"
                "Options:\n"
                "  -h, --help     Show this help and exit.\n"
                "  -v, --version  Show the version and exit.\n"
                "\n"
                "Environment:\n"
                "  MK64D_SERIAL_PORTS  Device paths separated by ':' that become COM1, COM2, ...\n"
                "                      (default: the system's serial ports in a stable order).\n"
                "  LANG, LANGUAGE      English for an English-speaking user, else Chinese.\n"};
    }
    return std::nullopt;
}
