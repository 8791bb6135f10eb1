#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/utils/Error.h"
#include "components/utils/UniqueFd.h"

namespace tkw::archive {

// Calls `visit` with each non-empty component of a '/'-separated name, in order.
template <typename Visit>
void ForEachComponent(std::string_view name, Visit&& visit) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (end > start) {
            visit(name.substr(start, end - start));
        }
        start = end + 1;
    }
}

// Whether an item name may be placed below a chosen folder: not empty, no NUL byte, and no "." or
// ".." component, so that folder + name cannot leave the folder. Leading separators are allowed
// (names are full paths) and are dropped when placing.
bool IsNameSafeUnderFolder(std::string_view name);

// Why an item name cannot be restored, or nothing when it can: it must name something (not "/",
// "" or separators alone), hold no NUL byte and no "." or ".." component, and, when
// `fullPathRequired`, start with a separator.
std::optional<std::string> WhyNameUnsafe(std::string_view name, bool fullPathRequired);

// Why a target path holds a name longer than a file system can hold (NAME_MAX), or lies deeper
// than kMaxRestoreDepth folders, or nothing. A whole path may be longer than the system's limit
// for the path calls: a restore reaches it one folder at a time. One pass over the text, so that a
// hostile name costs no more than its length.
inline constexpr std::size_t kMaxRestoreDepth = 4096;
std::optional<std::string> WhyNameTooLong(std::string_view path);

// An item name cut for placing below a folder: the folders on its way and its own last component.
struct NameBelowFolder {
    std::vector<std::string> folders;
    std::string file;
};

// Nothing when the name is not safe (IsNameSafeUnderFolder); empty components are dropped.
std::optional<NameBelowFolder> SplitNameBelowFolder(std::string_view name);

// Opens the folder `name` in the open folder `at` (shown as `shown` in messages), creating it when
// it is missing, never through a symbolic link: opened one below the other from a base, folders
// can be neither created nor opened outside that base. A component that is a link (even to a
// folder inside the base) or not a folder fails with `error` set. The folder, usable as the base
// of the *at calls.
// With `create` false a missing folder is not made: it fails like any other.
UniqueFd OpenOrCreateFolderIn(int at, const std::string& name, std::string_view shown, Error& error,
                              bool create = true);

}  // namespace tkw::archive
