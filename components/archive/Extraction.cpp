#include "components/archive/Extraction.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "components/archive/FileIo.h"
#include "components/archive/ItemMetadata.h"
#include "components/archive/SafeNames.h"
#include "components/archive/SparseWriter.h"
#include "components/archive/SpecialItems.h"
#include "components/archive/StagedFile.h"

namespace tkw::archive {
namespace fs = std::filesystem;
namespace {

bool WriteData(int fd, const Placement& at, std::uint64_t size, const DataSource& source,
               Error& error) {
    SparseWriter writer(fd, size);
    if (!source([&](std::string_view bytes) { return writer.Write(bytes); }, error)) {
        return false;
    }
    if (!writer.Finish()) {
        error = SystemFailure("cannot write " + at.shown);
        return false;
    }
    return true;
}

std::optional<std::string> ReadLinkTarget(RecordReader& reader, const ItemInfo& item,
                                          Error& error) {
    if (item.size == 0 || item.size >= PATH_MAX) {
        error = "damaged item: a link target of " + std::to_string(item.size) + " bytes";
        return std::nullopt;
    }
    std::string linkTarget;
    const auto append = [&](std::string_view bytes) {
        linkTarget.append(bytes);
        return true;
    };
    if (!reader.ReadData(item, append, error)) {
        return std::nullopt;
    }
    if (linkTarget.find('\0') != std::string::npos) {
        error = "damaged item: a link target with a NUL byte";
        return std::nullopt;
    }
    return linkTarget;
}

constexpr int kLinkNameAttempts = 100;

bool NameTaken(ExtractionState* state, const Placement& at, Error& error) {
    state->nameTaken = true;
    error = "something took the name " + at.shown + " meanwhile";
    return false;
}

bool TakesNewNamesOnly(const ExtractionState* state) {
    return state != nullptr && state->newNamesOnly;
}

// Creates the link under its own name when that is free; otherwise, unless only a new name may be
// taken, under a temporary name that then replaces the existing entry at once (symlink() cannot
// replace). The name it was made under.
std::optional<std::string> CreateLink(const std::string& linkTarget, const Placement& at,
                                      bool newNameOnly) {
    std::string name = at.name;
    for (int attempt = 0; attempt <= kLinkNameAttempts; ++attempt) {
        if (::symlinkat(linkTarget.c_str(), at.folderFd, name.c_str()) == 0) {
            return name;
        }
        if (errno != EEXIST || newNameOnly) {
            break;
        }
        name = TemporaryName();
    }
    return std::nullopt;
}

// A link this run made is never followed on the way to a later item, whoever owns it. Noted, and
// given its owner, through one descriptor of the entry made, so that nothing swapped in under its
// name meanwhile is noted or given away instead.
void NoteLinkMade(const Placement& at, const std::string& created, const ItemInfo& item,
                  ExtractionState* state) {
    const UniqueFd made(::openat(at.folderFd, created.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!made.Valid() || ::fstat(made.Get(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return;
    }
    if (state != nullptr && state->way) {
        state->way->NoteLinkMade(info.st_dev, info.st_ino);
    }
    // A link's owner is kept where the system allows; it never fails the item.
    if (::geteuid() == 0 &&
        ::fchownat(made.Get(), "", item.uid, item.gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
}

bool CreateSymbolicLink(RecordReader& reader, const ItemInfo& item, const Placement& at,
                        Error& error, ExtractionState* state) {
    const auto linkTarget = ReadLinkTarget(reader, item, error);
    if (!linkTarget) {
        return false;
    }
    const auto created = CreateLink(*linkTarget, at, TakesNewNamesOnly(state));
    if (!created) {
        if (errno == EEXIST && TakesNewNamesOnly(state)) {
            return NameTaken(state, at, error);
        }
        error = SystemFailure("cannot create the link " + at.shown);
        return false;
    }
    NoteLinkMade(at, *created, item, state);
    // Its time too, where the system allows.
    ::utimensat(at.folderFd, created->c_str(), ItemTimes(item).times, AT_SYMLINK_NOFOLLOW);
    if (*created != at.name &&
        ::renameat(at.folderFd, created->c_str(), at.folderFd, at.name.c_str()) != 0) {
        error = SystemFailure("cannot put " + at.shown + " in place");
        ::unlinkat(at.folderFd, created->c_str(), 0);
        return false;
    }
    return true;
}

ClearedInRun* ClearedOf(ExtractionState* state) {
    return state != nullptr ? state->cleared.get() : nullptr;
}

bool ExtractSymbolicLink(RecordReader& reader, const ItemInfo& item, const Placement& at,
                         Error& error, ExtractionState* state) {
    const bool clear = ClearLeftOverTemporaries(at.folderFd, ClearedOf(state));
    if (!CreateSymbolicLink(reader, item, at, error, state)) {
        return false;
    }
    if (clear) {
        RememberClear(at.folderFd, ClearedOf(state));
    }
    return true;
}

// Gives the file open (for its path only) as `file` the name `name` in `folderFd` too.
bool LinkAs(int file, int folderFd, const std::string& name) {
    if (::linkat(file, "", folderFd, name.c_str(), AT_EMPTY_PATH) == 0) {
        return true;
    }
    // Linking a descriptor needs a privilege; through /proc any user may.
    if (errno != ENOENT && errno != EPERM) {
        return false;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(file);
    return ::linkat(AT_FDCWD, proc.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// An immutable or append-only file takes no new name: its flags are lifted for the link and put
// back at once, through a descriptor of the very file.
bool LinkAsDespiteFlags(int file, int folderFd, const std::string& name) {
    if (LinkAs(file, folderFd, name)) {
        return true;
    }
    if (errno != EPERM) {
        return false;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(file);
    const UniqueFd readable(::open(proc.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    constexpr int kBlocking = FS_IMMUTABLE_FL | FS_APPEND_FL;
    int flags = 0;
    if (!readable.Valid() || ::ioctl(readable.Get(), FS_IOC_GETFLAGS, &flags) != 0 ||
        (flags & kBlocking) == 0) {
        errno = EPERM;
        return false;
    }
    int lifted = flags & ~kBlocking;
    if (::ioctl(readable.Get(), FS_IOC_SETFLAGS, &lifted) != 0) {
        errno = EPERM;
        return false;
    }
    const bool linked = LinkAs(file, folderFd, name);
    const int error = errno;
    ::ioctl(readable.Get(), FS_IOC_SETFLAGS, &flags);
    errno = error;
    return linked;
}

// A second name of a file written in this run: linked to that very file, replacing an existing
// entry at once (through a temporary name: a link cannot replace), or, with only new names taken,
// only where no entry has the name.
bool LinkToFirstName(int file, const Placement& at, Error& error, ExtractionState* state) {
    const bool newNameOnly = TakesNewNamesOnly(state);
    std::string name = at.name;
    for (int attempt = 0; !LinkAsDespiteFlags(file, at.folderFd, name); ++attempt) {
        if (errno == EEXIST && newNameOnly) {
            return NameTaken(state, at, error);
        }
        if (errno != EEXIST || attempt == kLinkNameAttempts) {
            error = SystemFailure("cannot link " + at.shown + " to the file it is another name of");
            return false;
        }
        name = TemporaryName();
    }
    if (name == at.name) {
        return true;
    }
    const bool renamed = ::renameat(at.folderFd, name.c_str(), at.folderFd, at.name.c_str()) == 0;
    const int renameError = errno;
    // A rename between two names of one file does nothing: the temporary name goes either way.
    struct stat left {};
    struct stat linked {};
    if (::fstatat(at.folderFd, name.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstat(file, &linked) == 0 && left.st_dev == linked.st_dev &&
        left.st_ino == linked.st_ino) {
        ::unlinkat(at.folderFd, name.c_str(), 0);
    }
    if (!renamed) {
        errno = renameError;
        error = SystemFailure("cannot put " + at.shown + " in place");
    }
    return renamed;
}

bool NoteWritten(int fd, ExtractionState* state) {
    struct stat written {};
    if (state != nullptr && state->keepWritten && ::fstat(fd, &written) == 0) {
        state->written = FileIdentity::Of(written);
    }
    return true;
}

bool PlaceSecondName(RecordReader& reader, const ItemInfo& item, const Placement& at, Error& error,
                     ExtractionState* state) {
    if (state != nullptr && state->firstName.Valid()) {
        return LinkToFirstName(state->firstName.Get(), at, error, state) &&
               NoteWritten(state->firstName.Get(), state);
    }
    if (state == nullptr || state->bytesOf == nullptr) {
        error = "the file it is another name of is not in the backup file";
        return false;
    }
    // Its own name and metadata, the first name's bytes.
    const ItemInfo& bytes = *state->bytesOf;
    ItemInfo file = item;
    file.size = bytes.size;
    const DataSource source = [&](const RecordReader::Sink& sink, Error& sourceError) {
        return reader.ReadData(bytes, sink, sourceError);
    };
    return WriteRegularFile(at, file, source, Staging::Unnamed, error, state);
}

bool PlaceItem(RecordReader& reader, const ItemInfo& item, const Placement& at, Error& error,
               ExtractionState* state) {
    if (auto why = WhyKindUnknown(item.kind)) {
        error = *why;
        return false;
    }
    if (item.kind == ItemKind::Folder) {
        // Alone, a folder gets its metadata at once; a run defers it (MakeFolderItem).
        MadeFolder made;
        const FolderOutcome outcome = MakeFolder(reader, item, at, made, error, state);
        return outcome == FolderOutcome::kExisted ||
               (outcome == FolderOutcome::kMade && FinishFolder(item, at, made, error, state));
    }
    // A file that takes new names only finds a taken one when it is named; nothing is asked
    // before.
    const bool newFile =
        state != nullptr && state->newNamesOnly && item.kind == ItemKind::RegularFile;
    struct stat existing {};
    if (!newFile && ::fstatat(at.folderFd, at.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (state != nullptr && state->newNamesOnly) {
            return NameTaken(state, at, error);
        }
        if (S_ISDIR(existing.st_mode)) {
            error = "a folder is in the way of " + at.shown;
            return false;
        }
    }
    if (item.kind == ItemKind::SymbolicLink) {
        return ExtractSymbolicLink(reader, item, at, error, state);
    }
    if (IsNode(item.kind)) {
        return PlaceNode(reader, item, at, error, state);
    }
    if (item.kind == ItemKind::HardLink) {
        return PlaceSecondName(reader, item, at, error, state);
    }
    const DataSource source = [&](const RecordReader::Sink& sink, Error& sourceError) {
        return reader.ReadData(item, sink, sourceError);
    };
    return WriteRegularFile(at, item, source, Staging::Unnamed, error, state);
}

}  // namespace

namespace {

// Clears the folder of left-over temporaries before the first write there; whether it is clear
// (see ClearLeftOverTemporaries). A kept folder already cleared in this run is not asked again.
bool ClearBeforeWriting(int folderFd, ExtractionState* state) {
    return (state != nullptr && state->cleared && state->folders.ClearedInRun(folderFd)) ||
           ClearLeftOverTemporaries(folderFd, ClearedOf(state));
}

void RememberClearAfterWriting(int folderFd, ExtractionState* state) {
    if (state == nullptr || !state->cleared) {
        RememberClear(folderFd, ClearedOf(state));
    } else if (!state->folders.ClearedInRun(folderFd)) {
        RememberClear(folderFd, ClearedOf(state));
        state->folders.NoteClearedInRun(folderFd);
    }
}

}  // namespace

bool WriteRegularFile(const Placement& at, const ItemInfo& item, const DataSource& source,
                      Staging staging, Error& error, ExtractionState* state) {
    DeferredSyncs* syncs = state != nullptr ? &state->syncs : nullptr;
    const bool clear = ClearBeforeWriting(at.folderFd, state);
    StagedFile file(at.folderFd);
    if (!file.Open(staging)) {
        error = SystemFailure("cannot create a temporary file beside " + at.shown);
        return false;
    }
    if (!WriteData(file.Fd(), at, item.size, source, error) ||
        !ApplyMetadata(file.Fd(), at, item, error, state)) {
        return false;
    }
    KeepAttributes(file.Fd(), OpenedAs::kReadable, at, state);
    // A small new file is named at once; its data reaches the disk when the caller syncs the file
    // system at the end of its run. A large new one is synced while the next items are written.
    // An existing file is replaced only by one already on the disk: a crash of the system must
    // never leave an empty file where an old one was.
    const bool deferred = syncs != nullptr && !NeedsFileSystemSync(item);
    const bool synced = !NeedsFileSystemSync(item) && !deferred;
    if (synced && ::fdatasync(file.Fd()) != 0) {
        error = SystemFailure("cannot flush " + at.shown);
        return false;
    }
    if (!file.PublishIfFree(at.name)) {
        if (errno != EEXIST) {
            error = SystemFailure("cannot put " + at.shown + " in place");
            return false;
        }
        if (state != nullptr && state->newNamesOnly) {
            return NameTaken(state, at, error);
        }
        if (!synced && ::fdatasync(file.Fd()) != 0) {
            error = SystemFailure("cannot flush " + at.shown);
            return false;
        }
        if (!file.Publish(at.name)) {
            error = SystemFailure("cannot put " + at.shown + " in place");
            return false;
        }
    } else if (deferred) {
        // Its own descriptor: the staged one closes with this scope.
        UniqueFd copy(::fcntl(file.Fd(), F_DUPFD_CLOEXEC, 0));
        if (copy.Valid()) {
            syncs->Add(std::move(copy), at.shown);
        } else if (::fdatasync(file.Fd()) != 0) {
            error = SystemFailure("cannot flush " + at.shown);
            return false;
        }
    }
    if (clear) {
        RememberClearAfterWriting(at.folderFd, state);
    }
    KeepFlags(file.Fd(), at, state);
    return NoteWritten(file.Fd(), state);
}

bool FolderCache::StillAt(std::size_t index) const {
    const Level& level = m_levels[index];
    if (level.fixed) {
        return true;
    }
    // A folder below another kept one is looked for in it, its own name only; the first level by
    // its path, which is opened afresh (with every check) when it leads elsewhere now.
    struct stat named {};
    const bool found = index == 0 ? ::stat(level.path.c_str(), &named) == 0
                                  : ::fstatat(m_levels[index - 1].fd.Get(), level.name.c_str(),
                                              &named, AT_SYMLINK_NOFOLLOW) == 0;
    return found && level.device == named.st_dev && level.inode == named.st_ino;
}

bool FolderCache::LeadsStraightTo(std::size_t index) const {
    const Level& level = m_levels[index];
    // Without a symbolic link anywhere on it: a link on the way, even one to this very folder, is
    // judged level by level, by the rule for links.
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const UniqueFd found(
        static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, level.path.c_str(), &how, sizeof how)));
    struct stat named {};
    return found.Valid() && ::fstat(found.Get(), &named) == 0 && level.device == named.st_dev &&
           level.inode == named.st_ino;
}

bool FolderCache::Push(std::string name, fs::path path, UniqueFd fd) {
    struct stat kept {};
    if (!fd.Valid() || ::fstat(fd.Get(), &kept) != 0) {
        return false;
    }
    m_levels.push_back({std::move(name), std::move(path), std::move(fd), kept.st_dev, kept.st_ino});
    return true;
}

int FolderCache::OpenBelow(const fs::path& base, const std::vector<std::string>& folders,
                           const std::function<UniqueFd()>& openBase, Error& error, bool fixedBase,
                           bool create) {
    m_beyond.Reset();
    const std::size_t kept = std::min(folders.size(), kMaxKeptLevels - 1);  // of `folders`
    std::size_t shared = 0;  // of the kept levels, those on the way to the folder
    if (!m_levels.empty() && m_levels[0].name == base.native()) {
        shared = 1;
        while (shared < m_levels.size() && shared <= kept &&
               m_levels[shared].name == folders[shared - 1]) {
            ++shared;
        }
    }
    if (shared > 0 && m_levels[0].fixed != fixedBase) {
        shared = 0;
    }
    // Each level is checked in the one above it, which must hold first; when every kept level is
    // on the way, one lookup of the whole path can stand for them all.
    std::size_t holding = 0;
    if (shared == m_levels.size() && shared == kept + 1 && shared > kLevelsCheckedOneByOne &&
        LeadsStraightTo(shared - 1)) {
        holding = shared;
    }
    while (holding < shared && StillAt(holding)) {
        ++holding;
    }
    shared = holding;
    if (shared != m_levels.size() || shared != kept + 1) {
        m_levels.resize(shared);
        m_clearedInRun = false;
        if (m_levels.empty()) {
            if (!Push(base.native(), base, openBase())) {
                m_levels.clear();
                if (!error.Failed()) {
                    error = SystemFailure("cannot open the folder " + base.native());
                }
                return -1;
            }
            m_levels[0].fixed = fixedBase;
        }
        for (std::size_t i = m_levels.size() - 1; i < kept; ++i) {
            const Level& above = m_levels.back();
            fs::path path = above.path / folders[i];
            UniqueFd fd =
                OpenOrCreateFolderIn(above.fd.Get(), folders[i], path.native(), error, create);
            if (!fd.Valid()) {
                return -1;
            }
            if (!Push(folders[i], path, std::move(fd))) {
                error = SystemFailure("cannot open the folder " + path.native());
                return -1;
            }
        }
    }
    if (kept == folders.size()) {
        return m_levels.back().fd.Get();
    }
    // Built as text: a path of tens of thousands of components parsed anew at each step would cost
    // the square of its depth.
    std::string path = m_levels.back().path.native();
    UniqueFd current;
    int at = m_levels.back().fd.Get();
    for (std::size_t i = kept; i < folders.size(); ++i) {
        if (!path.ends_with('/')) {
            path += '/';
        }
        path += folders[i];
        UniqueFd next = OpenOrCreateFolderIn(at, folders[i], path, error, create);
        if (!next.Valid()) {
            return -1;
        }
        current = std::move(next);
        at = current.Get();
    }
    m_beyond = std::move(current);
    m_beyondPath = std::move(path);
    return m_beyond.Get();
}

namespace {

// The folder of an item restored at its original path `target`, opened (and created) by the link
// rule of OpenFolderOnOriginalPath.
int OpenOriginalFolder(const fs::path& target, FolderCache& folders, Error& error,
                       ExtractionState* state, bool create) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const RestoreWay* way = state != nullptr ? state->way.get() : nullptr;
    return folders.OpenBelow(
        folder, {}, [&] { return OpenFolderOnOriginalPath(folder, way, error, create); }, error,
        false, create);
}

// The chosen folder as the run opened it once, or opened now for this call alone.
UniqueFd ChosenFolderFd(const fs::path& folder, ExtractionState* state, Error& error) {
    if (state == nullptr || !state->way) {
        return OpenChosenFolder(folder, error);
    }
    const int fd = state->way->ChosenFolder(folder, error);
    UniqueFd copy(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (fd >= 0 && !copy.Valid()) {
        error = SystemFailure("cannot open the folder " + folder.native());
    }
    return copy;
}

// With `create` false the folders on the way are only opened, never made.
std::optional<Placement> PlaceBelow(const ItemInfo& item, const fs::path& folder,
                                    FolderCache& folders, Error& error, ExtractionState* state,
                                    bool create = true) {
    const auto name = SplitNameBelowFolder(item.name);
    if (!name) {
        error = "the name would leave the folder " + folder.native();
        return std::nullopt;
    }
    const bool fixed = state != nullptr && state->way != nullptr;
    const int itemFolder = folders.OpenBelow(
        folder, name->folders, [&] { return ChosenFolderFd(folder, state, error); }, error, fixed,
        create);
    if (itemFolder < 0) {
        return std::nullopt;
    }
    std::string shown = folders.DeepestPath().native();
    if (!shown.ends_with('/')) {
        shown += '/';
    }
    shown += name->file;
    return Placement{itemFolder, name->file, std::move(shown)};
}

std::optional<Placement> PlaceAt(const fs::path& target, FolderCache& folders, Error& error,
                                 ExtractionState* state, bool create = true) {
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..") {
        error = "no file name in the target " + target.native();
        return std::nullopt;
    }
    const int folderFd = OpenOriginalFolder(target, folders, error, state, create);
    if (folderFd < 0) {
        return std::nullopt;
    }
    return Placement{folderFd, name.native(), target.native()};
}

}  // namespace

bool ExtractItem(RecordReader& reader, const ItemInfo& item, const fs::path& target, Error& error,
                 ExtractionState* state) {
    FolderCache once;  // without a state, the folder lives as long as this call
    FolderCache& folders = state != nullptr ? state->folders : once;
    const auto at = PlaceAt(target, folders, error, state);
    return at && PlaceItem(reader, item, *at, error, state);
}

bool ExtractItemBelow(RecordReader& reader, const ItemInfo& item, const fs::path& folder,
                      Error& error, ExtractionState* state) {
    FolderCache once;  // without a state, the folders live as long as this call
    FolderCache& folders = state != nullptr ? state->folders : once;
    const auto at = PlaceBelow(item, folder, folders, error, state);
    return at && PlaceItem(reader, item, *at, error, state);
}

FolderOutcome MakeFolderItem(RecordReader& reader, const ItemInfo& item, const fs::path& path,
                             bool belowFolder, MadeFolder& made, Error& error,
                             ExtractionState* state) {
    FolderCache once;
    FolderCache& folders = state != nullptr ? state->folders : once;
    const auto at = belowFolder ? PlaceBelow(item, path, folders, error, state)
                                : PlaceAt(path, folders, error, state);
    return at ? MakeFolder(reader, item, *at, made, error, state) : FolderOutcome::kFailed;
}

bool FinishFolderItem(const ItemInfo& item, const fs::path& path, bool belowFolder,
                      const MadeFolder& made, Error& error, ExtractionState* state) {
    FolderCache once;
    FolderCache& folders = state != nullptr ? state->folders : once;
    // Found again, never made again: one moved away meanwhile is not there to be finished.
    const auto at = belowFolder ? PlaceBelow(item, path, folders, error, state, false)
                                : PlaceAt(path, folders, error, state, false);
    return at && FinishFolder(item, *at, made, error, state);
}

UniqueFd OpenWrittenFile(const ItemInfo& item, const fs::path& path, bool belowFolder,
                         const FileIdentity& written, Error& error, ExtractionState* state) {
    FolderCache once;
    FolderCache& folders = state != nullptr ? state->folders : once;
    const auto at = belowFolder ? PlaceBelow(item, path, folders, error, state)
                                : PlaceAt(path, folders, error, state);
    if (!at) {
        return UniqueFd();
    }
    UniqueFd file(::openat(at->folderFd, at->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!file.Valid() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !written.Matches(status)) {
        error =
            "the file " + at->shown + ", restored before as the same file, was replaced meanwhile";
        return UniqueFd();
    }
    return file;
}

TargetState ProbeTarget(const ItemInfo& item, const fs::path& path, bool belowFolder, Error& error,
                        ExtractionState* state, ProbedEntry* entry) {
    FolderCache once;
    FolderCache& folders = state != nullptr ? state->folders : once;
    const auto at = belowFolder ? PlaceBelow(item, path, folders, error, state)
                                : PlaceAt(path, folders, error, state);
    if (!at) {
        return TargetState::kRefused;
    }
    if (entry != nullptr) {
        entry->folder.Reset(::fcntl(at->folderFd, F_DUPFD_CLOEXEC, 0));
        entry->name = at->name;
    }
    struct stat existing {};
    if (::fstatat(at->folderFd, at->name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return TargetState::kExists;
    }
    if (errno != ENOENT) {
        error = SystemFailure("cannot look for " + at->shown);
        return TargetState::kRefused;
    }
    return TargetState::kMissing;
}

void MetadataNotices::Add(dev_t device, const std::string& what, std::string text) {
    const std::lock_guard lock(m_mutex);
    if (m_said.emplace(device, what).second) {
        m_new.push_back(std::move(text));
    }
}

void MetadataNotices::AddLine(std::string text) {
    const std::lock_guard lock(m_mutex);
    m_new.push_back(std::move(text));
}

std::vector<std::string> MetadataNotices::Take() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_new, {});
}

bool VerifyItem(RecordReader& reader, const ItemInfo& item, Error& error) {
    return reader.ReadData(
        item, [](std::string_view) { return true; }, error);
}

}  // namespace tkw::archive
