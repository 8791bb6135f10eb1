#include "engine/ExclusiveOpen.h"
#include "components/utils/QuietOpen.h"

#include <fcntl.h>
#include <sys/file.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace tkw {

Expected<ExclusiveFile> OpenExclusively(const std::filesystem::path& path) {
    return OpenExclusivelyAt(AT_FDCWD, path.c_str());
}

namespace {

// Opens the entry for reading only once it is known to be a regular file: it is first opened
// without being opened for reading at all, and its type judged on that descriptor, so that a
// device put in its place (or reached through a folder swapped meanwhile) is never opened, which
// for some devices is itself an act (a tape rewinds, a watchdog arms). Through /proc the same file
// is then opened for reading; without /proc it is opened directly, its type judged after.
int OpenRegularForReading(int folderFd, const char* name) {
    constexpr int kReading = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const UniqueFd path(::openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!path.Valid()) {
        return -1;
    }
    struct stat status {};
    if (::fstat(path.Get(), &status) != 0) {
        return -1;
    }
    if (S_ISLNK(status.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(path.Get());
    const int fd = OpenQuietlyAt(AT_FDCWD, proc.c_str(), kReading & ~O_NOFOLLOW);
    if (fd >= 0 || errno != ENOENT) {
        return fd;
    }
    return OpenQuietlyAt(folderFd, name, kReading);
}

}  // namespace

Expected<ExclusiveFile> OpenExclusivelyAt(int folderFd, const char* name) {
    ExclusiveFile file;
    // Non-blocking, so that a FIFO cannot hold the run up waiting for a writer.
    file.fd.Reset(OpenRegularForReading(folderFd, name));
    if (!file.fd.Valid()) {
        // A link is judged by itself.
        if (errno == ELOOP && ::fstatat(folderFd, name, &file.status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(file.status.st_mode)) {
            file.isLink = true;
            return file;
        }
        return SystemError(errno);
    }
    if (::flock(file.fd.Get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstat(file.fd.Get(), &file.status) != 0) {
        return SystemError(errno);
    }
    // Judged by what was opened: a FIFO or device put in a file's place is not a file.
    if (!S_ISREG(file.status.st_mode)) {
        return SystemError(EINVAL);
    }
    return file;
}

FileClaim ClaimFile(const std::filesystem::path& path) {
    return ClaimFileAt(AT_FDCWD, path.c_str());
}

FileClaim ClaimFileAt(int folderFd, const char* name) {
    FileClaim claim;
    auto file = OpenExclusivelyAt(folderFd, name);
    if (file) {
        claim.use = FileUse::Free;
        claim.file = std::move(*file);
    } else {
        claim.error = file.GetError();
        claim.use = claim.error.code == ENOENT ? FileUse::Gone : FileUse::InUse;
    }
    return claim;
}

}  // namespace tkw
