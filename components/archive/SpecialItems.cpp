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
#include "components/archive/StagedFile.h"
#include "components/utils/UniqueFd.h"

namespace tkw::archive {
namespace {

constexpr int kNodeNameAttempts = 100;

std::string SystemText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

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
std::optional<dev_t> ReadDeviceNumber(RecordReader& reader, const ItemInfo& item,
                                      std::string& error) {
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

bool PutInPlace(int folderFd, const std::string& temporary, const std::string& name,
                bool newNameOnly) {
    if (!newNameOnly) {
        return ::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) == 0;
    }
    return ::renameat2(folderFd, temporary.c_str(), folderFd, name.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

bool PlaceNode(RecordReader& reader, const ItemInfo& item, const Placement& at, std::string& error,
               ExtractionState* state) {
    const auto device = ReadDeviceNumber(reader, item, error);
    if (!device) {
        return false;
    }
    const mode_t type = NodeType(item.kind);
    const auto temporary = MakeNodeUnderTemporaryName(at.folderFd, type, *device);
    if (!temporary) {
        error =
            SystemText("cannot make the " +
                       std::string(item.kind == ItemKind::Fifo ? "FIFO " : "device ") + at.shown);
        return false;
    }
    struct Removal {
        int folderFd;
        const std::string* name;
        ~Removal() {
            if (name != nullptr) {
                ::unlinkat(folderFd, name->c_str(), 0);
            }
        }
    } removal{at.folderFd, &*temporary};
    const UniqueFd node(::openat(at.folderFd, temporary->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!node.Valid() || ::fstat(node.Get(), &status) != 0 || (status.st_mode & S_IFMT) != type) {
        error = "the node made for " + at.shown + " was replaced meanwhile";
        return false;
    }
    if (!ApplyMetadata(node.Get(), at, item, error, state, OpenedAs::kPathOnly)) {
        return false;
    }
    const bool newNameOnly = state != nullptr && state->newNamesOnly;
    if (!PutInPlace(at.folderFd, *temporary, at.name, newNameOnly)) {
        if (errno == EEXIST && newNameOnly) {
            state->nameTaken = true;
            error = "something took the name " + at.shown + " meanwhile";
        } else {
            error = SystemText("cannot put " + at.shown + " in place");
        }
        return false;
    }
    removal.name = nullptr;
    return true;
}

FolderOutcome MakeFolder(RecordReader& reader, const ItemInfo& item, const Placement& at,
                         MadeFolder& made, std::string& error) {
    if (item.size != 0) {
        error = "damaged item: a folder with data";
        return FolderOutcome::kFailed;
    }
    if (!reader.ReadData(
            item, [](std::string_view) { return true; }, error)) {
        return FolderOutcome::kFailed;
    }
    const bool created = ::mkdirat(at.folderFd, at.name.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
        error = SystemText("cannot create the folder " + at.shown);
        return FolderOutcome::kFailed;
    }
    const UniqueFd folder(
        ::openat(at.folderFd, at.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!folder.Valid() || ::fstat(folder.Get(), &status) != 0) {
        error = created ? SystemText("cannot open the folder " + at.shown)
                        : "something that is not a folder is in the way of " + at.shown;
        return FolderOutcome::kFailed;
    }
    if (!created) {
        return FolderOutcome::kExisted;
    }
    made = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return FolderOutcome::kMade;
}

bool FinishFolder(const ItemInfo& item, const Placement& at, const MadeFolder& made,
                  std::string& error, ExtractionState* state) {
    const UniqueFd folder(
        ::openat(at.folderFd, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!folder.Valid() || ::fstat(folder.Get(), &status) != 0 ||
        static_cast<std::uint64_t>(status.st_dev) != made.device ||
        static_cast<std::uint64_t>(status.st_ino) != made.inode) {
        error = "the folder " + at.shown + " made by this restore was moved or replaced meanwhile";
        return false;
    }
    return ApplyMetadata(folder.Get(), at, item, error, state);
}

}  // namespace tkw::archive
