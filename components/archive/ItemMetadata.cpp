/*
 * Restores an entry's owner, permission bits and modification time, then its extended attributes
 * and flags, through a descriptor opened either normally or only for its path. ApplyMetadata
 * applies them in that order. A failure the file system reports as unsupported (NotHeldHere)
 * becomes a notice through NoteNotHeld, passed with the entry's device number, and the item
 * carries on. Other failures stop the item with an error. KeepAttributes and KeepFlags gather the
 * names that could not be kept, and WarnOnce turns them into a single warning line for the item.
 */
#include "components/archive/ItemMetadata.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "components/archive/Extraction.h"

namespace tkw::archive {
namespace {

// Only root can give a file away; for anyone else the file stays theirs. The program never
// changes its user.
bool ApplyOwner(int fd, const Placement& at, const ItemInfo& item, Error& error,
                ExtractionState* state, OpenedAs opened) {
    // Decided once per process from the effective user id.
    static const bool root = ::geteuid() == 0;
    if (!root) {
        return true;
    }
    // A path-only descriptor goes through fchownat with an empty path and AT_EMPTY_PATH, which
    // acts on the node the descriptor itself refers to.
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
    error = SystemFailure("cannot set the owner of " + at.shown);
    return false;
}

// A name for the very node `fd` refers to, used where a path-only descriptor cannot be passed to
// fchmod or futimens.
std::string ThroughProc(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

bool NotHeldHere(int error) {
    return error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

void NoteNotHeld(int fd, const Placement& at, const std::string& what, ExtractionState* state) {
    struct stat info {};
    // Gives no notice when there is no state or no notices, or when fstat fails, since the device
    // number would then be unknown.
    if (state == nullptr || !state->notices || ::fstat(fd, &info) != 0) {
        return;
    }
    // The folder shown is the part before the last slash: "a/b/c" gives "a/b", "/x" gives "/", and
    // a bare "x" gives ".".
    const std::size_t slash = at.shown.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : at.shown.substr(0, slash);
    state->notices->Add(info.st_dev, what,
                        "The file system of \"" + folder + "\" cannot hold " + what + " (" +
                            std::strerror(errno) + "); files restored there are kept without them");
}

bool ApplyMetadata(int fd, const Placement& at, const ItemInfo& item, Error& error,
                   ExtractionState* state, OpenedAs opened) {
    const bool pathOnly = opened == OpenedAs::kPathOnly;
    // Owner first: changing it clears the set-user-id and set-group-id bits the mode may carry.
    if (!ApplyOwner(fd, at, item, error, state, opened)) {
        return false;
    }
    // Keeps the permission, set-id and sticky bits and drops the file-type bits.
    const mode_t mode = item.mode & 07777;
    if ((pathOnly ? ::chmod(ThroughProc(fd).c_str(), mode) : ::fchmod(fd, mode)) != 0) {
        if (!NotHeldHere(errno)) {
            error = SystemFailure("cannot set the permissions of " + at.shown);
            return false;
        }
        NoteNotHeld(fd, at, "permission bits", state);
    }
    const ItemTimes times(item);
    // Unlike owner and mode, a failure here has no unsupported fallback and always fails the item.
    if ((pathOnly ? ::utimensat(AT_FDCWD, ThroughProc(fd).c_str(), times.times, 0)
                  : ::futimens(fd, times.times)) != 0) {
        error = SystemFailure("cannot set the modification time of " + at.shown);
        return false;
    }
    return true;
}

namespace {

// One line per item, however many of its attributes could not be kept: a hostile or foreign block
// costs a line, not one per attribute.
void WarnOnce(const Placement& at, const std::vector<std::string>& failed, ExtractionState* state) {
    if (failed.empty()) {
        return;
    }
    // Names at most five: seven failures read as five names followed by "and 2 more".
    constexpr std::size_t kNamed = 5;
    std::string text = "File \"" + at.shown + "\": not kept: ";
    for (std::size_t i = 0; i < failed.size() && i < kNamed; ++i) {
        text += (i == 0 ? "" : ", ") + failed[i];
    }
    if (failed.size() > kNamed) {
        text += " and " + std::to_string(failed.size() - kNamed) + " more";
    }
    // Both callers have already returned when `state` is null.
    state->Warn(text);
}

}  // namespace

void KeepAttributes(int fd, OpenedAs opened, const Placement& at, ExtractionState* state) {
    // There is nothing to apply when there is no state or no attributes for the item being
    // extracted.
    if (state == nullptr || state->attributes == nullptr) {
        return;
    }
    std::vector<std::string> failed;
    ApplyExtendedAttributes(fd, opened == OpenedAs::kPathOnly, *state->attributes, failed);
    WarnOnce(at, failed, state);
}

void KeepFlags(int fd, const Placement& at, ExtractionState* state) {
    if (state == nullptr || state->attributes == nullptr) {
        return;
    }
    std::vector<std::string> failed;
    ApplyFlags(fd, *state->attributes, failed);
    WarnOnce(at, failed, state);
}

}  // namespace tkw::archive
