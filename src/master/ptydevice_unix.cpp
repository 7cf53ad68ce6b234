#include "master/ptydevice.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

bool isPseudoTerminal(qintptr handle) {
    struct stat st {};
    if (handle < 0 || ::fstat(static_cast<int>(handle), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Unix98 ptys (majors 136..143) and legacy BSD ptys (major 3).
    const unsigned int devMajor = major(st.st_rdev);
    return (devMajor >= 136 && devMajor <= 143) || devMajor == 3;
}
