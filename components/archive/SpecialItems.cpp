#include "components/archive/SpecialItems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "components/archive/Extraction.h"
#include "components/archive/ItemMetadata.h"
#include "components/archive/RecordReader.h"
#include "components/archive/RestoreWay.h"
#include "components/archive/StagedFile.h"
#include "components/utils/UniqueFd.h"

namespace tkw::archive {
namespace {

constexpr int kNodeNameAttempts = 100;

mode_t NodeType(ItemKind kind) {
    switch (kind) {
        case ItemKind::Fifo:
            return S_IFIFO;
        case ItemKind::CharDevice:
            return S_IFCHR;
        default:
            return S_IFBLK;
    }
}

// The device number a node item carries (0 for a FIFO), once its bytes read back intact.
std::optional<dev_t> ReadDeviceNumber(RecordReader& reader, const ItemInfo& item, Error& error) {
    std::string bytes;
    if (item.size > kDeviceNumberSize) {
        error = "damaged item: a node of " + std::to_string(item.size) + " bytes";
        return std::nullopt;
    }
    const auto append = [&](std::string_view data) {
        bytes.append(data);
        return true;
    };
    if (!reader.ReadData(item, append, error)) {
        return std::nullopt;
    }
    if (item.kind == ItemKind::Fifo) {
        if (!bytes.empty()) {
            error = "damaged item: a FIFO with data";
            return std::nullopt;
        }
        return dev_t{0};
    }
    const auto number = DeviceNumberOf(bytes);
    if (!number) {
        error = "damaged item: a device without its number";
        return std::nullopt;
    }
    return static_cast<dev_t>(*number);
}

// The node made under a fresh temporary name in the folder; the name, or nothing with errno set.
std::optional<std::string> MakeNodeUnderTemporaryName(int folderFd, mode_t type, dev_t device) {
    for (int attempt = 0; attempt < kNodeNameAttempts; ++attempt) {
        std::string name = TemporaryName();
        if (::mknodat(folderFd, name.c_str(), type | 0600, device) == 0) {
            return name;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return std::nullopt;
}

// Whether `status` is what this process just made with owner-only access (mkdir or mknod with a
// mode of 0700 or 0600): anything else was put in its place by someone who may write in the folder.
bool IsJustMade(const struct stat& status) {
    return status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

bool PutInPlace(int folderFd, const std::string& temporary, const std::string& name,
                bool newNameOnly) {
    if (!newNameOnly) {
        return ::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) == 0;
    }
    return ::renameat2(folderFd, temporary.c_str(), folderFd, name.c_str(), RENAME_NOREPLACE) == 0;
}

// Whether the entry at `at` is a symbolic link the restore follows on its way (MayFollowLink) to a
// folder: items below it go there, so the folder it stands for is there.
bool LeadsToAFolderOfTheSystem(const Placement& at, ExtractionState* state) {
    const UniqueFd link(::openat(at.folderFd, at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat entry {};
    struct stat folder {};
    struct stat target {};
    std::string why;
    return link.Valid() && ::fstat(link.Get(), &entry) == 0 && S_ISLNK(entry.st_mode) &&
           ::fstat(at.folderFd, &folder) == 0 &&
           MayFollowLink(entry, folder, state != nullptr ? state->way.get() : nullptr, why) &&
           ::fstatat(at.folderFd, at.name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
}

}  // namespace

bool PlaceNode(RecordReader& reader, const ItemInfo& item, const Placement& at, Error& error,
               ExtractionState* state) {
    const auto device = ReadDeviceNumber(reader, item, error);
    if (!device) {
        return false;
    }
    const mode_t type = NodeType(item.kind);
    const auto temporary = MakeNodeUnderTemporaryName(at.folderFd, type, *device);
    if (!temporary) {
        error = SystemFailure("cannot make the " +
                              std::string(item.kind == ItemKind::Fifo ? "FIFO " : "device ") +
                              at.shown);
        return false;
    }
    const UniqueFd node(::openat(at.folderFd, temporary->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    const bool opened = node.Valid() && ::fstat(node.Get(), &status) == 0;
    // On failure the temporary goes, but only while its name still leads to the node made.
    struct Removal {
        int folderFd;
        const std::string* name;
        const struct stat* made;
        ~Removal() {
            struct stat now {};
            if (name != nullptr && made != nullptr &&
                ::fstatat(folderFd, name->c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                now.st_dev == made->st_dev && now.st_ino == made->st_ino) {
                ::unlinkat(folderFd, name->c_str(), 0);
            }
        }
    } removal{at.folderFd, &*temporary, opened ? &status : nullptr};
    if (!opened || (status.st_mode & S_IFMT) != type || !IsJustMade(status) ||
        status.st_nlink != 1 || (type != S_IFIFO && status.st_rdev != *device)) {
        removal.made = nullptr;
        error = "the node made for " + at.shown + " was replaced meanwhile";
        return false;
    }
    if (!ApplyMetadata(node.Get(), at, item, error, state, OpenedAs::kPathOnly)) {
        return false;
    }
    KeepAttributes(node.Get(), OpenedAs::kPathOnly, at, state);
    const bool newNameOnly = state != nullptr && state->newNamesOnly;
    if (!PutInPlace(at.folderFd, *temporary, at.name, newNameOnly)) {
        if (errno == EEXIST && newNameOnly) {
            state->nameTaken = true;
            error = "something took the name " + at.shown + " meanwhile";
        } else {
            error = SystemFailure("cannot put " + at.shown + " in place");
        }
        return false;
    }
    removal.name = nullptr;
    return true;
}

FolderOutcome MakeFolder(RecordReader& reader, const ItemInfo& item, const Placement& at,
                         MadeFolder& made, Error& error, ExtractionState* state) {
    if (item.size != 0) {
        error = "damaged item: a folder with data";
        return FolderOutcome::kFailed;
    }
    // A folder in a group has no bytes to read: what it is comes from the index or from its group
    // as a scan decoded it, both checked; decoding its group for every folder would cost a restore
    // a group per folder, since folders are made in the tree's order, not the archive's.
    if (!item.InGroup() && !reader.ReadData(
                               item, [](std::string_view) { return true; }, error)) {
        return FolderOutcome::kFailed;
    }
    const bool created = ::mkdirat(at.folderFd, at.name.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
        error = SystemFailure("cannot create the folder " + at.shown);
        return FolderOutcome::kFailed;
    }
    const UniqueFd folder(
        ::openat(at.folderFd, at.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!folder.Valid() || ::fstat(folder.Get(), &status) != 0) {
        if (!created && LeadsToAFolderOfTheSystem(at, state)) {
            return FolderOutcome::kExisted;  // /bin as a link to usr/bin, say
        }
        error = created ? SystemFailure("cannot open the folder " + at.shown)
                        : "something that is not a folder is in the way of " + at.shown;
        return FolderOutcome::kFailed;
    }
    if (!created) {
        return FolderOutcome::kExisted;
    }
    // Identified as the folder made only when it is: someone who may write beside it could have
    // put a folder of theirs in its place meanwhile, which must never be given away.
    if (!IsJustMade(status)) {
        error = "the folder " + at.shown + " made by this restore was replaced meanwhile";
        return FolderOutcome::kFailed;
    }
    made = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return FolderOutcome::kMade;
}

bool FinishFolder(const ItemInfo& item, const Placement& at, const MadeFolder& made, Error& error,
                  ExtractionState* state) {
    const UniqueFd folder(
        ::openat(at.folderFd, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!folder.Valid() || ::fstat(folder.Get(), &status) != 0 ||
        static_cast<std::uint64_t>(status.st_dev) != made.device ||
        static_cast<std::uint64_t>(status.st_ino) != made.inode) {
        error = "the folder " + at.shown + " made by this restore was moved or replaced meanwhile";
        return false;
    }
    if (!ApplyMetadata(folder.Get(), at, item, error, state)) {
        return false;
    }
    KeepAttributes(folder.Get(), OpenedAs::kReadable, at, state);
    KeepFlags(folder.Get(), at, state);
    return true;
}

}  // namespace tkw::archive
