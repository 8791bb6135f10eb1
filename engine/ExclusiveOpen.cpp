#include "engine/ExclusiveOpen.h"
#include "components/utils/QuietOpen.h"

#include <fcntl.h>
#include <sys/file.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace tkw {

namespace {

constexpr int kReading = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opens the entry without opening it for reading at all (a device put in a file's place is never
// opened, which for some devices is itself an act: a tape rewinds, a watchdog arms).
Expected<LookedAtEntry> LookAtEntry(int folderFd, const char* name) {
    LookedAtEntry entry;
    entry.path.Reset(::openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.path.Valid() || ::fstat(entry.path.Get(), &entry.status) != 0) {
        return SystemError(errno);
    }
    return entry;
}

// Opens the regular file looked at as `entry` for reading and locks it. Through /proc the very
// file looked at is opened, so its status is still the one looked at; without /proc the entry is
// opened by its name and judged anew by what was opened.
Expected<ExclusiveFile> OpenLookedAt(const LookedAtEntry& entry, int folderFd, const char* name) {
    if (S_ISLNK(entry.status.st_mode)) {
        return SystemError(ELOOP);
    }
    if (!S_ISREG(entry.status.st_mode)) {
        return SystemError(EINVAL);
    }
    ExclusiveFile file;
    file.status = entry.status;
    const std::string proc = "/proc/self/fd/" + std::to_string(entry.path.Get());
    // Non-blocking, so that a FIFO cannot hold the run up waiting for a writer.
    file.fd.Reset(OpenQuietlyAt(AT_FDCWD, proc.c_str(), kReading & ~O_NOFOLLOW));
    const bool sameFile = file.fd.Valid();
    if (!sameFile && errno == ENOENT) {
        file.fd.Reset(OpenQuietlyAt(folderFd, name, kReading));
    }
    if (!file.fd.Valid() || ::flock(file.fd.Get(), LOCK_EX | LOCK_NB) != 0 ||
        (!sameFile && ::fstat(file.fd.Get(), &file.status) != 0)) {
        return SystemError(errno);
    }
    // Judged by what was opened: a FIFO or device put in a file's place is not a file.
    if (!S_ISREG(file.status.st_mode)) {
        return SystemError(EINVAL);
    }
    return file;
}

}  // namespace

Expected<LookedAtEntry> LookAt(const std::filesystem::path& path) {
    return LookAtEntry(AT_FDCWD, path.c_str());
}

Expected<ExclusiveFile> OpenExclusively(const LookedAtEntry& entry,
                                        const std::filesystem::path& path) {
    return OpenLookedAt(entry, AT_FDCWD, path.c_str());
}

Expected<ExclusiveFile> OpenExclusively(const std::filesystem::path& path) {
    return OpenExclusivelyAt(AT_FDCWD, path.c_str());
}

Expected<ExclusiveFile> OpenExclusivelyAt(int folderFd, const char* name) {
    auto entry = LookAtEntry(folderFd, name);
    if (!entry) {
        return entry.GetError();
    }
    if (S_ISLNK(entry->status.st_mode)) {
        // A link is judged by itself.
        ExclusiveFile file;
        file.status = entry->status;
        file.isLink = true;
        return file;
    }
    return OpenLookedAt(*entry, folderFd, name);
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
