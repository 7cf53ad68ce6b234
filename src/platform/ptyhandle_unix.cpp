/*
 * Tells a pseudo-terminal by the major number of its character device on Linux; on other systems
 * the answer is always false.
 */
#include "platform/ptyhandle.h"

#include <sys/stat.h>
#if defined(Q_OS_LINUX)
#include <sys/sysmacros.h>
#endif

bool handleIsPseudoTerminal([[maybe_unused]] qintptr handle) {
#if defined(Q_OS_LINUX)
    struct stat st {};
    // st_rdev names a device only for device nodes, hence the S_ISCHR test.
    if (handle < 0 || ::fstat(static_cast<int>(handle), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Unix98 ptys (majors 136..143) and legacy BSD ptys (major 3).
    const unsigned int devMajor = major(st.st_rdev);
    return (devMajor >= 136 && devMajor <= 143) || devMajor == 3;
#else
    return false;
#endif
}
