#include "components/archive/ItemMetadata.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "components/archive/Extraction.h"

namespace tkw::archive {
namespace {

std::string SystemText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Only root can give a file away; for anyone else the file stays theirs. The program never
// changes its user.
bool ApplyOwner(int fd, const Placement& at, const ItemInfo& item, std::string& error,
                ExtractionState* state, OpenedAs opened) {
    static const bool root = ::geteuid() == 0;
    if (!root) {
        return true;
    }
    const int result = opened == OpenedAs::kPathOnly
                           ? ::fchownat(fd, "", item.uid, item.gid, AT_EMPTY_PATH)
                           : ::fchown(fd, item.uid, item.gid);
    if (result == 0) {
        return true;
    }
    if (NotHeldHere(errno)) {
        NoteNotHeld(fd, at, "owners", state);
        return true;
    }
    error = SystemText("cannot set the owner of " + at.shown);
    return false;
}

std::string ThroughProc(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

bool NotHeldHere(int error) {
    return error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

void NoteNotHeld(int fd, const Placement& at, const std::string& what, ExtractionState* state) {
    struct stat info {};
    if (state == nullptr || !state->notices || ::fstat(fd, &info) != 0) {
        return;
    }
    const std::size_t slash = at.shown.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : at.shown.substr(0, slash);
    state->notices->Add(info.st_dev, what,
                        "The file system of \"" + folder + "\" cannot hold " + what + " (" +
                            std::strerror(errno) + "); files restored there are kept without them");
}

bool ApplyMetadata(int fd, const Placement& at, const ItemInfo& item, std::string& error,
                   ExtractionState* state, OpenedAs opened) {
    const bool pathOnly = opened == OpenedAs::kPathOnly;
    // Owner first: changing it clears the set-user-id and set-group-id bits the mode may carry.
    if (!ApplyOwner(fd, at, item, error, state, opened)) {
        return false;
    }
    const mode_t mode = item.mode & 07777;
    if ((pathOnly ? ::chmod(ThroughProc(fd).c_str(), mode) : ::fchmod(fd, mode)) != 0) {
        if (!NotHeldHere(errno)) {
            error = SystemText("cannot set the permissions of " + at.shown);
            return false;
        }
        NoteNotHeld(fd, at, "permission bits", state);
    }
    const ItemTimes times(item);
    if ((pathOnly ? ::utimensat(AT_FDCWD, ThroughProc(fd).c_str(), times.times, 0)
                  : ::futimens(fd, times.times)) != 0) {
        error = SystemText("cannot set the modification time of " + at.shown);
        return false;
    }
    return true;
}

void KeepAttributes(int fd, OpenedAs opened, const Placement& at, ExtractionState* state) {
    if (state == nullptr || state->attributes == nullptr) {
        return;
    }
    std::vector<std::string> warnings;
    ApplyExtendedAttributes(fd, opened == OpenedAs::kPathOnly, *state->attributes, at.shown,
                            warnings);
    for (const std::string& warning : warnings) {
        state->Warn(warning);
    }
}

void KeepFlags(int fd, const Placement& at, ExtractionState* state) {
    if (state == nullptr || state->attributes == nullptr) {
        return;
    }
    std::vector<std::string> warnings;
    ApplyFlags(fd, *state->attributes, at.shown, warnings);
    for (const std::string& warning : warnings) {
        state->Warn(warning);
    }
}

}  // namespace tkw::archive
