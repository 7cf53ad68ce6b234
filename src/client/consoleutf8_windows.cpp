// A command-line program's texts are UTF-8 (Chinese, °): the Windows console shows them as such
// only on its UTF-8 code page. The console's own code pages come back at exit, since the
// console outlives the program.
#include <cstdlib>

#include <windows.h>

namespace {

UINT outputCodePage = 0;
UINT inputCodePage = 0;

void restoreCodePages() {
    if (outputCodePage)
        SetConsoleOutputCP(outputCodePage);
    if (inputCodePage)
        SetConsoleCP(inputCodePage);
}

const bool consoleOnUtf8 = [] {
    outputCodePage = GetConsoleOutputCP();
    inputCodePage = GetConsoleCP();
    if (!outputCodePage) // no console: output goes to a file or a pipe as it is
        return false;
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    std::atexit(restoreCodePages);
    return true;
}();

} // namespace
