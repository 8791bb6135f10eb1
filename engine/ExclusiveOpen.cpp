#include "engine/ExclusiveOpen.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace tkw {

std::optional<ExclusiveFile> OpenExclusively(const std::filesystem::path& path) {
    return OpenExclusivelyAt(AT_FDCWD, path.c_str());
}

std::optional<ExclusiveFile> OpenExclusivelyAt(int folderFd, const char* name) {
    ExclusiveFile file;
    // Non-blocking, so that a FIFO cannot hold the run up waiting for a writer.
    file.fd.Reset(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.fd.Valid()) {
        // A link is judged by itself.
        if (errno == ELOOP && ::fstatat(folderFd, name, &file.status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(file.status.st_mode)) {
            file.isLink = true;
            return file;
        }
        return std::nullopt;  // errno tells why
    }
    if (::flock(file.fd.Get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstat(file.fd.Get(), &file.status) != 0) {
        return std::nullopt;
    }
    // Judged by what was opened: a FIFO or device put in a file's place is not a file.
    if (!S_ISREG(file.status.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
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
        claim.use = errno == ENOENT ? FileUse::Gone : FileUse::InUse;
    }
    return claim;
}

}  // namespace tkw
