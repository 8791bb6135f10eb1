#pragma once

#include <filesystem>
#include <string>

#include "components/utils/FileIdentity.h"
#include "components/utils/UniqueFd.h"

namespace tkw {

// Where a backup reached a file: the folder the user ticked (for a ticked file, the folder that
// holds it) and the path below it.
struct OriginalPlace {
    std::filesystem::path root;
    std::filesystem::path below;  // the folders below the root, then the file's name
    // Whether the root may be reached through a link in its last component: the folder of a
    // ticked file is taken as the user named it; a ticked folder was walked as a folder.
    bool rootMayBeLink = false;
};

// An original file that a backup stored, found again through its folders and deleted only while
// it is still the file that was stored. No link below the root is followed: the folders are
// opened one by one from the root, and the entry is deleted through the last of them.
class COriginalDeletion {
public:
    enum class Outcome {
        kSame,       // found, and still the file that was stored (Find only)
        kDeleted,    // (Delete only)
        kGone,       // nothing by that name now
        kReplaced,   // another file is there now
        kChanged,    // the same file, written to since it was opened to be read
        kLinkOnWay,  // a folder on the way is a symbolic link now
        kInUse,      // another program holds it, or it cannot be reached or deleted
    };

    // Opens the folders from the root down and compares the entry with `identity`, the file as
    // it was when it was opened to be read.
    Outcome Find(const OriginalPlace& place, const FileIdentity& identity);
    // Deletes the entry Find found to be the same: only while this program holds it (a file
    // another program holds is in use) and while its name still leads to that very file.
    Outcome Delete();

private:
    Outcome OpenRoot(const OriginalPlace& place);
    // Opens the folder `name` of the open folder without following a link.
    Outcome OpenFolderBelow(const std::string& name);
    // How the entry with this status compares with the file that was stored.
    Outcome Compare(const struct stat& status) const;

    UniqueFd m_folder;
    std::string m_name;
    FileIdentity m_identity;
    bool m_found = false;
};

}  // namespace tkw
