#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "components/utils/Error.h"
#include "components/utils/UniqueFd.h"

namespace tkw::archive {

// What the threads of one restore run share about the way to their targets: the symbolic links
// the run made itself, which are never followed (an archive could otherwise hold a link to any
// folder followed by items "below" it), and the folders chosen to restore under, each opened
// once, so that a folder swapped for another while the run goes on cannot redirect it.
class RestoreWay {
public:
    void NoteLinkMade(dev_t device, ino_t inode);
    bool MadeInRun(dev_t device, ino_t inode) const;

    // The chosen folder `folder`, created when missing and opened the first time it is asked for
    // (links on its path are followed: the user chose it); later calls give the same folder, as it
    // was opened, whatever became of its path. -1 with `error` set when it cannot be opened. The
    // descriptor stays valid for the object's life.
    int ChosenFolder(const std::filesystem::path& folder, Error& error);

    // Puts on the disk the file system of each chosen folder, through the folder as it was opened.
    // False with errno set when one fails.
    bool SyncChosenFileSystems() const;
    // Whether the folder `shown` (a path as the run named it) lies in a chosen folder.
    bool HoldsChosenFolderOf(const std::string& shown) const;

private:
    mutable std::mutex m_mutex;
    std::set<std::pair<dev_t, ino_t>> m_linksMade;
    std::map<std::string, UniqueFd> m_chosen;
};

// Whether a restore may pass through the symbolic link `link` (what lstat said of it), found in
// `folder`, on the way to an item's original path: only a link of the system's own (owned by root,
// or by the user running the restore, in a folder no other user may change, so that no other user
// can have put it there) that the run did not make. `why` says what stops any other.
bool MayFollowLink(const struct stat& link, const struct stat& folder, const RestoreWay* way,
                   std::string& why);

// Opens the folder at `path` (absolute, or relative to the working folder), creating the missing
// ones, one component at a time and never following a link that MayFollowLink refuses; a link it
// allows is resolved by the same rule, component by component. The work is linear in the length
// of the path and of the links followed (at most 40). `error` says which entry stopped it.
// With `create` false a missing folder is not made: it fails.
UniqueFd OpenFolderOnOriginalPath(const std::filesystem::path& path, const RestoreWay* way,
                                  Error& error, bool create = true);

// Opens a folder named by the user (the folder chosen for a restore), creating it when missing.
// Links on its path are followed: the user chose it.
UniqueFd OpenChosenFolder(const std::filesystem::path& folder, Error& error);

}  // namespace tkw::archive
