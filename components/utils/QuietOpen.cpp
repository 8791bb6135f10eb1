/*
 * Opens a file relative to a folder without changing its access time, and opens it plainly when
 * that is refused with EPERM.
 */
#include "components/utils/QuietOpen.h"

#include <fcntl.h>

#include <cerrno>

namespace tkw {

int OpenQuietlyAt(int folderFd, const char* name, int flags) {
    const int fd = ::openat(folderFd, name, flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) {
        return fd;
    }
    return ::openat(folderFd, name, flags);
}

}  // namespace tkw
