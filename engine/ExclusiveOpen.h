#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "components/utils/Error.h"
#include "components/utils/UniqueFd.h"

namespace tkw {

// A file opened for reading with no sharing: opened, then locked with a non-blocking exclusive
// flock, so a file another program holds a lock on counts as in use. A symbolic link is not opened
// (links are never followed): it is judged by itself, with its own status.
struct ExclusiveFile {
    UniqueFd fd;  // not valid for a link
    struct stat status {};
    bool isLink = false;
};

// The file, or why it cannot be opened so (EWOULDBLOCK: another program holds it).
Expected<ExclusiveFile> OpenExclusively(const std::filesystem::path& path);

// An entry looked at without being opened for reading, nor followed when it is a link: its status
// as lstat gives it, and a descriptor (O_PATH) that stays on that very entry.
struct LookedAtEntry {
    UniqueFd path;
    struct stat status {};
};
Expected<LookedAtEntry> LookAt(const std::filesystem::path& path);
// Opens and locks the regular file `entry` as OpenExclusively does, without looking at it again;
// `path` is where it was looked at. Refused for anything but a regular file.
Expected<ExclusiveFile> OpenExclusively(const LookedAtEntry& entry,
                                        const std::filesystem::path& path);
// The same for the entry `name` of the folder open as `folderFd`.
Expected<ExclusiveFile> OpenExclusivelyAt(int folderFd, const char* name);

// The one answer to "is this file in use?", for everything that reads, replaces or deletes a file
// on the user's behalf.
enum class FileUse {
    Free,   // opened and locked (or a link, judged by itself)
    InUse,  // anything else: a lock held elsewhere, no permission, an I/O error, not a file
    Gone,   // nothing by that name
};

struct FileClaim {
    FileUse use = FileUse::InUse;
    ExclusiveFile file;  // open and locked while `use` is Free; the lock goes with the claim
    Error error;         // why it is not Free
};

// Opens and locks the file as OpenExclusively does. A failed open never reads as "free": a file
// is deleted or replaced only while this program holds it.
FileClaim ClaimFile(const std::filesystem::path& path);
// The same for the entry `name` of the folder open as `folderFd`.
FileClaim ClaimFileAt(int folderFd, const char* name);

}  // namespace tkw
