/*
 * Checks archive item names before a restore places them, and opens folders one component at a
 * time below an open base. WhyNameUnsafe and WhyNameTooLong each walk the name once with
 * ForEachComponent. SplitNameBelowFolder runs the safety check first, then cuts the name into its
 * folders and its last component. OpenOrCreateFolderIn opens without following links and makes a
 * folder only when it is missing; on failure it looks at the entry again to word the error.
 */
#include "components/archive/SafeNames.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tkw::archive {

bool IsNameSafeUnderFolder(std::string_view name) {
    // Passing false means a name without a leading separator still counts as safe here.
    return !WhyNameUnsafe(name, false);
}

std::optional<std::string> WhyNameUnsafe(std::string_view name, bool fullPathRequired) {
    if (name.find('\0') != std::string_view::npos) {
        return "the name holds a NUL byte";
    }
    bool anyComponent = false;
    bool dotComponent = false;
    ForEachComponent(name, [&](std::string_view component) {
        dotComponent = dotComponent || component == "." || component == "..";
        anyComponent = true;
    });
    if (dotComponent) {
        return "the name is unsafe: a \".\" or \"..\" in it could lead outside its folder";
    }
    // Only empty components were seen, as in "/" or "//", so nothing would be named.
    if (!anyComponent) {
        return "the name is unsafe: it names no file";
    }
    if (fullPathRequired && !name.starts_with('/')) {
        return "the name is unsafe: it is not a full path";
    }
    return std::nullopt;
}

std::optional<std::string> WhyNameTooLong(std::string_view path) {
    std::size_t longest = 0;
    std::size_t depth = 0;
    ForEachComponent(path, [&](std::string_view component) {
        longest = std::max(longest, component.size());
        ++depth;
    });
    // The count includes the item's own last component, hence the +1: "/a/b" has depth 2, one
    // folder plus the item.
    if (depth > kMaxRestoreDepth + 1) {
        return "the path lies deeper than the " + std::to_string(kMaxRestoreDepth) +
               " folders a restore makes";
    }
    if (longest > NAME_MAX) {
        return "a name in the path is longer than the system's limit of " +
               std::to_string(NAME_MAX) + " bytes";
    }
    return std::nullopt;
}

std::optional<NameBelowFolder> SplitNameBelowFolder(std::string_view name) {
    if (!IsNameSafeUnderFolder(name)) {
        return std::nullopt;
    }
    NameBelowFolder split;
    ForEachComponent(name,
                     [&](std::string_view component) { split.folders.emplace_back(component); });
    // Taking back() cannot hit an empty vector, since the safety check guarantees one component.
    // For "/a/b" this gives folders {"a"} and file "b".
    split.file = std::move(split.folders.back());
    split.folders.pop_back();
    return split;
}

// O_NOFOLLOW with O_DIRECTORY refuses a link whatever it points to; mkdirat never follows one
// either. Most folders exist already: they are opened first and made only when missing.
UniqueFd OpenOrCreateFolderIn(int at, const std::string& name, std::string_view shown, Error& error,
                              bool create) {
    const auto open = [&] {
        return UniqueFd(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    UniqueFd fd = open();
    // EEXIST from mkdirat means something else made the entry after the first open failed; the
    // second open then takes it or reports what it is.
    if (!fd.Valid() && errno == ENOENT && create) {
        if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
            error = SystemFailure("cannot create the folder " + std::string(shown));
            return UniqueFd();
        }
        fd = open();
    }
    struct stat info {};
    if (fd.Valid() && ::fstat(fd.Get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return fd;
    }
    // ENOTDIR and ELOOP are what O_DIRECTORY with O_NOFOLLOW give for a non-folder or a link. The
    // entry is examined without following links to tell these two cases apart.
    if (!fd.Valid() && errno != ENOTDIR && errno != ELOOP) {
        error = SystemFailure("cannot open the folder " + std::string(shown));
    } else if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISLNK(info.st_mode)) {
        error = std::string(shown) + " is a symbolic link: nothing is restored through it";
    } else {
        error = std::string(shown) + " is not a folder";
    }
    return UniqueFd();
}

}  // namespace tkw::archive
