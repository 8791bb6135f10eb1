#include "engine/OriginalDeletion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "components/utils/FolderEntries.h"
#include "engine/ExclusiveOpen.h"

namespace tkw {
namespace fs = std::filesystem;
using Outcome = COriginalDeletion::Outcome;

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Why the entry `name` of the folder `folderFd` could not be opened as a folder (errno `error`).
Outcome WhyNoFolder(int folderFd, const char* name, int error) {
    if (error == ENOENT) {
        return Outcome::kGone;
    }
    struct stat status {};
    if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Outcome::kGone : Outcome::kInUse;
    }
    if (S_ISLNK(status.st_mode)) {
        return Outcome::kLinkOnWay;
    }
    return S_ISDIR(status.st_mode) ? Outcome::kInUse : Outcome::kReplaced;
}

// A name the walk can have given: one component, never "." or "..".
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

Outcome COriginalDeletion::OpenRoot(const OriginalPlace& place) {
    // A trailing separator would have a link in the last component followed after all.
    std::string root = place.root.native();
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    if (root.size() >= PATH_MAX) {
        // Too long for one call: opened piece by piece, its last component never through a link.
        m_folder = OpenFolder(root);
    } else {
        m_folder.Reset(::open(root.c_str(), kFolderFlags | (place.rootMayBeLink ? 0 : O_NOFOLLOW)));
    }
    if (m_folder.Valid()) {
        return Outcome::kSame;
    }
    const int error = errno;
    return WhyNoFolder(AT_FDCWD, root.c_str(), error);
}

Outcome COriginalDeletion::OpenFolderBelow(const std::string& name) {
    if (!IsPlainName(name)) {
        return Outcome::kReplaced;
    }
    UniqueFd next(::openat(m_folder.Get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!next.Valid()) {
        const int error = errno;
        return WhyNoFolder(m_folder.Get(), name.c_str(), error);
    }
    m_folder = std::move(next);
    return Outcome::kSame;
}

Outcome COriginalDeletion::Compare(const struct stat& status) const {
    const FileIdentity now = FileIdentity::Of(status);
    // An inode freed since may already hold another file: one of another kind is another file.
    if (m_identity.inode == 0 || now.device != m_identity.device || now.inode != m_identity.inode ||
        now.type != m_identity.type) {
        return Outcome::kReplaced;
    }
    return now == m_identity ? Outcome::kSame : Outcome::kChanged;
}

Outcome COriginalDeletion::Find(const OriginalPlace& place, const FileIdentity& identity) {
    m_found = false;
    m_identity = identity;
    m_name = place.below.filename().native();
    if (!IsPlainName(m_name)) {
        return Outcome::kReplaced;
    }
    Outcome outcome = OpenRoot(place);
    for (const fs::path& folder : place.below.parent_path()) {
        if (outcome != Outcome::kSame) {
            return outcome;
        }
        outcome = OpenFolderBelow(folder.native());
    }
    if (outcome != Outcome::kSame) {
        return outcome;
    }
    struct stat status {};
    if (::fstatat(m_folder.Get(), m_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Outcome::kGone : Outcome::kInUse;
    }
    outcome = Compare(status);
    m_found = outcome == Outcome::kSame;
    return outcome;
}

Outcome COriginalDeletion::Delete() {
    if (!m_found) {
        return Outcome::kInUse;
    }
    const FileClaim claim = ClaimFileAt(m_folder.Get(), m_name.c_str());
    if (claim.use != FileUse::Free) {
        return claim.use == FileUse::Gone ? Outcome::kGone : Outcome::kInUse;
    }
    // What was opened and locked is the file that was stored, and its name still leads to it.
    Outcome outcome = Compare(claim.file.status);
    struct stat status {};
    if (outcome == Outcome::kSame) {
        if (::fstatat(m_folder.Get(), m_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? Outcome::kGone : Outcome::kInUse;
        }
        outcome = Compare(status);
    }
    if (outcome != Outcome::kSame) {
        return outcome;
    }
    if (::unlinkat(m_folder.Get(), m_name.c_str(), 0) != 0) {
        return errno == ENOENT ? Outcome::kGone : Outcome::kInUse;
    }
    m_found = false;
    return Outcome::kDeleted;
}

}  // namespace tkw
