// The restore run: ticked items of the loaded backup back to disk, each decision a log line.
#include "engine/RestoreRun.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "components/archive/Extraction.h"
#include "components/archive/SafeNames.h"
#include "components/utils/LocalTime.h"
#include "components/utils/ReportError.h"
#include "components/utils/StringUtils.h"
#include "components/utils/Volumes.h"
#include "engine/Abandon.h"
#include "engine/BackupRestoreManager.h"
#include "engine/ExclusiveOpen.h"
#include "engine/FileSystemSyncs.h"
#include "engine/OperationEdge.h"
#include "engine/RestoreAhead.h"
#include "shell/logger/Logger.h"

namespace tkw {
namespace fs = std::filesystem;
namespace {

constexpr int kFinished = kRunFinished;
constexpr int kCancelled = kRunCancelled;
constexpr int kFailed = kRunFailed;
constexpr double kFreeSpaceReserve = CBackupRestoreManager::kFreeSpaceReserve;

constexpr auto kFolderMessageWait = std::chrono::milliseconds(5000);
constexpr auto kFirstFileExistsWait = std::chrono::milliseconds(4000);

// Whether files can be made in a folder, given the folder (or, when it does not exist yet, its
// nearest existing ancestor): its volume is mounted for writing and it lets us create entries.
// 0 when it can, else the error number that says why not.
int WhyCannotWriteInExisting(const fs::path& existing) {
    const std::optional<bool> readOnly = VolumeIsReadOnly(existing);
    if (readOnly != false) {
        return readOnly ? EROFS : EIO;
    }
    return ::access(existing.c_str(), W_OK) == 0 ? 0 : errno;
}

// The reason a file used by another program cannot be replaced, as its line has always said it.
constexpr const char* kMightBeInUse = "Might be used by other application";

// Why deleting the file `entry` (its folder as the restore opened it, and its name there) would
// fail, without deleting it; nothing when it would succeed. The old file stays until a complete new
// one replaces it. `path` names the same entry, for the test that its folder can be written.
std::optional<Error> WhyCannotDelete(const archive::ProbedEntry& entry, const fs::path& path) {
    if (!entry.folder.Valid()) {
        return CheckFailed("its folder could not be opened");
    }
    struct stat status {};
    if (::fstatat(entry.folder.Get(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? std::nullopt : std::optional(SystemError(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        return Error{EISDIR, "it is a folder"};
    }
    const fs::path folder = NearestExistingAncestor(path.parent_path());
    if (const int error = WhyCannotWriteInExisting(folder); error != 0) {
        return Error{error, "the folder " + folder.native() +
                                " cannot be written: " + SystemErrorText(error)};
    }
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;  // a link or a special file is replaced as an entry of its folder
    }
    // Held by another program (a lock), or not to be opened: each with its own reason.
    const FileClaim claim = ClaimFileAt(entry.folder.Get(), entry.name.c_str());
    if (claim.use == FileUse::Gone) {
        return std::nullopt;
    }
    if (claim.use != FileUse::Free) {
        switch (claim.error.code) {
            case EWOULDBLOCK:
                return Error{EWOULDBLOCK, kMightBeInUse};
            case EINVAL:
                return Error{EINVAL, "it is no longer a regular file"};
            default:
                return claim.error;
        }
    }
    int flags = 0;
    if (!claim.file.isLink && ::ioctl(claim.file.fd.Get(), FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
        return Error{EPERM, "it is protected against change (immutable or append-only)"};
    }
    return std::nullopt;
}

// A name as the archive stores it: an absolute path with no "." or ".." component.
bool IsPlainAbsoluteName(const std::string& name) {
    return !archive::WhyNameUnsafe(name, true);
}

// Whether a failed call on a path says the path no longer leads to a folder.
bool PathLeadsElsewhere(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

// The folder itself when the path calls take its path, else its nearest folder they take: a
// restore reaches a longer path one folder at a time.
fs::path ReachableAncestor(const fs::path& folder) {
    const std::string& text = folder.native();
    if (text.size() < PATH_MAX) {
        return folder;
    }
    const std::size_t cut = text.rfind('/', PATH_MAX - 1);
    return cut == std::string::npos || cut == 0 ? fs::path("/") : fs::path(text.substr(0, cut));
}

// A reason as the end of an item's line.
std::string WithReason(const Error& why) {
    return why.text.empty() ? std::string() : ": " + why.text + "!";
}

}  // namespace

// An item whose name is taken each time it is about to be written is given up after this many
// judgements: another program keeps creating and removing the name.
constexpr int kJudgementsPerItem = 3;

// Free bytes are asked once per folder and counted down by what is written there: asking the
// system for every one of thousands of small files costs more than writing them.
constexpr int kItemsPerFreeSpaceAnswer = 256;

// New small files wait for the sync of their file system; it is started on the side each time this
// much of their data waits, so that the disk writes while the run works.
constexpr std::uint64_t kBytesBetweenFileSystemSyncs = 64u << 20;

namespace {

// The newest index asked for of every name asked for more than once.
std::unordered_map<std::string, int> NewestCopies(const CZipEx& archive,
                                                  const std::vector<int>& indexes) {
    std::unordered_map<std::string, int> newest;
    // The archive's own names, not copies: the run asks for tens of thousands.
    std::unordered_map<std::string_view, int> seen;
    seen.reserve(indexes.size());
    for (const int index : indexes) {
        const bool known = index >= 0 && index < archive.GetNrOfFiles();
        if (known && !archive::NamesAnItem(archive.GetItemKind(index))) {
            continue;  // neither a copy of a file nor one a file is a copy of
        }
        const auto [place, added] = seen.emplace(archive.GetItemNameView(index), index);
        if (!added) {
            place->second = std::max(place->second, index);
            newest[std::string(place->first)] = place->second;
        }
    }
    return newest;
}

// The bytes an item writes: a file's size; nothing for the items that hold no bytes of their own.
std::uint64_t ItemBytes(const CZipEx& archive, int index) {
    const auto item = archive.GetItemInfo(index);
    return item.has_value() && item->kind == archive::ItemKind::RegularFile ? item->size : 0;
}

// The files and bytes a run is to restore, before it begins.
ProgressFigures WorkOf(const CZipEx& archive, const std::vector<int>& order) {
    ProgressFigures figures;
    figures.totalsKnown = true;
    figures.filesTotal = order.size();
    for (const int index : order) {
        figures.bytesTotal += ItemBytes(archive, index);
    }
    return figures;
}

// The number of components of a name: a folder's own item has fewer than the items below it.
std::size_t Depth(std::string_view name) {
    std::size_t depth = 0;
    archive::ForEachComponent(name, [&](std::string_view) { ++depth; });
    return depth;
}

}  // namespace

CRestoreRun::CRestoreRun(Services services, const IRestoreOptions& options)
    : m_archive(&services.archive),
      m_host(&services.host),
      m_freeSpace(std::move(services.freeSpace)),
      m_syncFolder(std::move(services.syncFolder)),
      m_options(options),
      m_fileSystems(std::move(services.syncFileSystem), kBytesBetweenFileSystemSyncs) {}

CRestoreRun::~CRestoreRun() = default;

int CRestoreRun::Run(const std::vector<int>& indexes) {
    const CLogSyncAtEnd logSync;
    const IRestoreOptions& options = m_options;
    bool progressOpen = false;
    // However the run ends, the folders it held open are let go.
    const struct EndRun {
        CZipEx& archive;
        ~EndRun() { archive.EndExtractionRun(); }
    } endRun{*m_archive};
    try {
        WriteTimedLine(" Restore started ...");
        m_archive->StartExtractionRun();
        // The folder chosen for the run is opened now, before anything else: everything goes
        // below it as it is now, whatever becomes of its path while the run goes on.
        HoldChosenFolderAtStart(options);
        m_newestCopy = NewestCopies(*m_archive, indexes);
        FindSecondNames(indexes);
        if (!options.PromptSwitchedOff() && !m_host->ShowRestorePrompt()) {
            throw CAbandon{kAbandonCancelled};
        }
        m_host->OpenProgress("Running restore ...", IEngineHost::kProgressModal);
        progressOpen = true;
        StartWritingAhead();
        const std::vector<int> order = RestoreOrder(indexes);
        ProgressFigures& figures = m_figures;
        figures = WorkOf(*m_archive, order);
        for (const int index : order) {
            if (m_host->HasUserCancelled()) {
                throw CAbandon{kAbandonCancelled};
            }
            // The bar follows the run's own order: it only moves forward.
            m_host->SetProgress(figures.filesDone, figures.filesTotal);
            m_host->SetProgressFigures(figures);
            RestoreItem(index);
            ++figures.filesDone;
            figures.bytesDone += ItemBytes(*m_archive, index);
        }
        m_host->SetProgress(figures.filesTotal, figures.filesTotal);
        m_host->SetProgressFigures(figures);
        SettleAhead();
        FinishFolders();
        if (!SyncFoldersWritten()) {
            m_host->CloseProgress();
            return kFailed;
        }
    } catch (const CAbandon&) {
        AbandonAhead();
        FinishFoldersAfterAbandon();
        // What was logged "Succeeded" is on the disk, cancelled or not, before anything that may
        // fail in its turn (the progress dialog) is touched.
        const bool synced = SyncAfterAbandon();
        WriteTimedLine(" User has cancelled.");
        if (progressOpen) {
            m_host->CloseProgress();
        }
        return synced ? kCancelled : kFailed;
    } catch (...) {
        AbandonAhead();
        FinishFoldersAfterAbandon();
        SyncAfterAbandon();
        if (progressOpen) {
            m_host->CloseProgress();
        }
        m_lastError = ReportOperationFailure("Restore");
        return kFailed;
    }
    m_host->CloseProgress();
    LogExtractionNotices();
    WriteTimedLine(" Restore finished!");
    return kFinished;
}

// A restored file that replaced another was on the disk before it took its name; a new one is once
// the syncs below are done. Names (and the folders a restore made) are on the disk once the
// folders holding them are synced too, each on its own or with its whole file system.
bool CRestoreRun::SyncFoldersWritten() {
    std::set<fs::path> folders;
    for (fs::path folder : m_foldersWritten) {
        while (folders.insert(folder).second && folder.has_relative_path()) {
            folder = folder.parent_path();
        }
    }
    // New files were named before their data reached the disk: the large ones were being synced
    // while the run went on, and each file system written to is synced once for the small ones,
    // before the folders that hold their names.
    if (m_archive->SyncExtracted() == 0) {
        m_lastError = m_archive->GetLastError();
        WriteTimedLine(" Restore failed: " + m_lastError + "!");
        return false;
    }
    // Below a chosen folder, the folders written may lie where their paths no longer lead: the
    // file system of each chosen folder is synced through the folder as the run opened it.
    if (m_archive->SyncChosenFileSystems() == 0) {
        m_lastError =
            "cannot flush the files written below the chosen folder: " + SystemErrorText(errno);
        WriteTimedLine(" Restore failed: " + m_lastError + "!");
        return false;
    }
    std::set<dev_t> fileSystems;  // those synced
    const auto syncFileSystemOf = [&](const fs::path& folder) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0 || !fileSystems.insert(status.st_dev).second) {
            return true;
        }
        return m_fileSystems.SyncNow(folder, status.st_dev);
    };
    for (const fs::path& written : m_foldersToSync) {
        const fs::path folder = ReachableAncestor(written);
        if (!syncFileSystemOf(folder)) {
            m_lastError = "cannot flush the files written below " + folder.native() + ": " +
                          SystemErrorText(errno);
            WriteTimedLine(" Restore failed: " + m_lastError + "!");
            return false;
        }
    }
    for (const fs::path& folder : folders) {
        // A folder too long for the path calls is on the disk with its whole file system, synced
        // through the nearest folder they reach.
        if (folder != ReachableAncestor(folder)) {
            if (!syncFileSystemOf(ReachableAncestor(folder))) {
                m_lastError = "cannot flush the files written below " + folder.native() + ": " +
                              SystemErrorText(errno);
                WriteTimedLine(" Restore failed: " + m_lastError + "!");
                return false;
            }
            continue;
        }
        // A folder on a file system synced above is on the disk with it.
        struct stat status {};
        if (::stat(folder.c_str(), &status) == 0 && fileSystems.count(status.st_dev) != 0) {
            continue;
        }
        // A folder below the chosen one whose path leads elsewhere now (it was moved, or swapped
        // for a link, while the run went on) is on the disk with its file system, synced above
        // through the chosen folder as the run opened it.
        if (!m_syncFolder(folder) &&
            !(PathLeadsElsewhere(errno) && m_archive->HoldsChosenFolderOf(folder.native()))) {
            m_lastError =
                "cannot flush the folder " + folder.native() + ": " + SystemErrorText(errno);
            WriteTimedLine(" Restore failed: " + m_lastError + "!");
            return false;
        }
    }
    return true;
}

bool CRestoreRun::SyncAfterAbandon() noexcept {
    try {
        return SyncFoldersWritten();
    } catch (...) {
        return false;
    }
}

void CRestoreRun::HoldChosenFolderAtStart(const IRestoreOptions& options) {
    if (options.Mode() != IRestoreOptions::kUnderFolder) {
        return;
    }
    std::string folder = options.Folder();
    if (folder.empty()) {
        return;
    }
    ENSURE_SLASH(folder);
    // A missing folder is asked about at the first item, and opened once it is there.
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        m_archive->HoldChosenFolder(folder);
    }
}

std::optional<std::string> CRestoreRun::RestoreTarget(int index, std::string& folder) {
    const std::string name = m_archive->GetItemFileName(index);
    switch (m_options.Mode()) {
        case IRestoreOptions::kOriginalPaths:
            return name;
        case IRestoreOptions::kUnderFolder:
            break;
        default:
            return std::string();  // no target: the drive test skips the item
    }
    folder = m_options.Folder();
    while (folder.empty()) {
        SettleAhead();
        m_host->Wait(kFolderMessageWait);
        m_host->ShowMessage("You must select the restore folder!", IEngineHost::Icon::None,
                            IEngineHost::Buttons::Ok);
        // Used for this item only: while no folder is stored, every item asks again.
        folder = m_host->BrowseForFolder("Select the restore folder!");
    }
    ENSURE_SLASH(folder);
    struct stat status {};
    while (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        SettleAhead();
        m_host->Wait(kFolderMessageWait);
        const auto answer =
            m_host->ShowMessage("The folder " + folder + " does not exists!",
                                IEngineHost::Icon::None, IEngineHost::Buttons::AbortRetryIgnore);
        if (answer == IEngineHost::Answer::Abort) {
            throw CAbandon{kAbandonCancelled};
        }
        if (answer == IEngineHost::Answer::Ignore) {
            return std::nullopt;
        }
        if (answer != IEngineHost::Answer::Retry) {
            break;
        }
    }
    // The item's folders are recreated below the chosen folder: /home/a/doc.txt restored under
    // /srv/restore goes to /srv/restore/home/a/doc.txt.
    const std::size_t first = name.find_first_not_of('/');
    return folder + (first == std::string::npos ? std::string() : name.substr(first));
}

bool CRestoreRun::WriteItem(int index, const fs::path& target, bool underFolder,
                            const std::string& folder, bool newNameOnly) {
    // Below a chosen folder the archive refuses names that would leave it; at the original paths
    // a name must be a plain absolute path.
    const archive::ItemInfo item = *m_archive->GetItemInfo(index);
    if (!underFolder && !IsPlainAbsoluteName(item.name)) {
        return false;
    }
    LinkToFirstNameWritten(index);
    const bool written = underFolder ? m_archive->GetItemFileUnder(index, folder, newNameOnly) != 0
                                     : m_archive->GetItemFile(index, target, newNameOnly) != 0;
    if (written && item.kind == archive::ItemKind::RegularFile && m_firstItems.count(index) != 0) {
        m_firstItemsWritten[index] = m_archive->LastWrittenFile();
    }
    // Linking a name changes the file's link count and change time: the next name compares with
    // the file as it is now.
    const auto first = m_firstItemOf.find(index);
    const auto firstWritten = first == m_firstItemOf.end()
                                  ? m_firstItemsWritten.end()
                                  : m_firstItemsWritten.find(first->second);
    if (written && firstWritten != m_firstItemsWritten.end()) {
        firstWritten->second.file = m_archive->LastWrittenFile().file;
    }
    if (written) {
        NoteWritten(index, target.native());
        TakeSpace(FolderOf(target.native()), m_archive->GetItemFileSize(index));
    }
    return written;
}

void CRestoreRun::FindSecondNames(const std::vector<int>& indexes) {
    for (const int index : indexes) {
        const auto item = m_archive->GetItemInfo(index);
        if (!item || item->kind != archive::ItemKind::HardLink) {
            continue;
        }
        // One that cannot be read fails at its turn, with its reason.
        const int first = m_archive->FirstItemOf(index);
        if (first >= 0) {
            m_firstItems.insert(first);
            m_firstItemOf.emplace(index, first);
        }
    }
}

// The folders' own items come first, each before the folders below it: a folder is made with its
// stored metadata before anything is restored into it, whatever order its items were asked in.
// Then the other items in the order asked for, but a second name of a file whose first name is
// asked for too comes after everything else, once that name is written and can be linked to.
std::vector<int> CRestoreRun::RestoreOrder(const std::vector<int>& indexes) const {
    const auto kindOf = [&](int index) {
        const auto item = m_archive->GetItemInfo(index);
        return item.has_value() ? item->kind : archive::ItemKind{0};
    };
    std::vector<int> folders;
    std::unordered_set<int> files;
    for (const int index : indexes) {
        if (kindOf(index) == archive::ItemKind::Folder) {
            folders.push_back(index);
        } else if (kindOf(index) == archive::ItemKind::RegularFile) {
            files.insert(index);
        }
    }
    const auto depth = [&](int index) { return Depth(m_archive->GetItemNameView(index)); };
    std::stable_sort(folders.begin(), folders.end(),
                     [&](int a, int b) { return depth(a) < depth(b); });
    std::vector<int> ordered = std::move(folders);
    std::vector<int> secondNames;
    for (const int index : indexes) {
        const auto first = m_firstItemOf.find(index);
        if (kindOf(index) == archive::ItemKind::Folder ||
            kindOf(index) == archive::ItemKind::Attributes) {
            continue;
        }
        if (first != m_firstItemOf.end() && files.count(first->second) != 0) {
            secondNames.push_back(index);
        } else {
            ordered.push_back(index);
        }
    }
    ordered.insert(ordered.end(), secondNames.begin(), secondNames.end());
    return ordered;
}

void CRestoreRun::LinkToFirstNameWritten(int index) {
    const auto first = m_firstItemOf.find(index);
    if (first == m_firstItemOf.end()) {
        return;
    }
    const auto written = m_firstItemsWritten.find(first->second);
    if (written != m_firstItemsWritten.end()) {
        m_archive->LinkNextTo(written->second);
    }
}

// Without threads (the system refuses them, say) every item is written in turn.
void CRestoreRun::StartWritingAhead() noexcept {
    try {
        m_ahead = std::make_unique<CRestoreAhead>(*m_archive, CWorkerPool::DefaultThreads());
        if (!m_ahead->Usable()) {
            m_ahead.reset();
        }
    } catch (...) {
        m_ahead.reset();
    }
}

void CRestoreRun::NoteWritten(int index, const std::string& target) {
    const std::string_view folderWritten = FolderOf(target);
    if (folderWritten != m_lastFolderWritten) {
        m_foldersWritten.emplace(folderWritten);
        m_lastFolderWritten = folderWritten;
        m_lastFolderToSync.clear();
    }
    const archive::ItemInfo item = *m_archive->GetItemInfo(index);
    if (!archive::NeedsFileSystemSync(item)) {
        return;
    }
    if (folderWritten != m_lastFolderToSync) {
        m_foldersToSync.emplace(folderWritten);
        m_lastFolderToSync = folderWritten;
    }
    m_fileSystems.Wrote(item.size);
}

bool CRestoreRun::CanQueueAhead(int index, const std::string& folder) const {
    if (!m_ahead || m_settling) {
        return false;
    }
    const auto item = m_archive->GetItemInfo(index);
    const bool plainName = folder.empty() ? IsPlainAbsoluteName(item->name)
                                          : CZipEx::IsNameSafeUnderFolder(item->name);
    // A file with attributes is written in turn, where they are read and set.
    return archive::NeedsFileSystemSync(*item) && plainName && m_firstItems.count(index) == 0 &&
           !m_archive->HasAttributes(index);
}

// The item's path meets no queued one: RestoreItem settled the queue before its checks otherwise.
void CRestoreRun::QueueAhead(int index, const std::string& target, const std::string& folder) {
    const auto item = m_archive->GetItemInfo(index);
    if (m_ahead->Full()) {
        m_ahead->MakeRoom();
        SettleAhead(true);
    }
    m_ahead->Queue({index, target, folder, item->size});
    TakeSpace(FolderOf(target), item->size);
    if (m_ahead->OldestBatchDone()) {
        SettleAhead(true);  // the lines of the items written meanwhile go out now
    }
}

void CRestoreRun::SettleAhead(bool onlyWritten) {
    if (!m_ahead || m_settling) {
        return;
    }
    if (!onlyWritten) {
        m_ahead->HandOverRest();
    }
    // Only while nothing is being settled: an item judged again here writes in turn.
    m_settling = true;
    const struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_settling};
    // The lines of the items taken back together are written together, before anything else.
    CTimedLines lines;
    while (!m_ahead->Empty() && (!onlyWritten || m_ahead->OldestDone())) {
        auto [item, outcome] = m_ahead->TakeOldest();
        if (outcome == CRestoreAhead::Outcome::kWritten) {
            LogWrittenAhead(item, lines);
        } else {
            // Its name was taken meanwhile, or the write failed: judged again at its turn from
            // the test for an existing file on, and written in turn, which also tells why it
            // failed.
            lines.Write();
            PlaceItem(item.index, item.target, item.folder);
        }
    }
    lines.Write();
    LogExtractionNotices();
}

void CRestoreRun::LogWrittenAhead(const CRestoreAhead::Item& item, CTimedLines& lines) {
    NoteWritten(item.index, item.target);
    ++m_counters.succeeded;
    lines.Add(" Succeeded--File " + INTRE_GHILIMELE(item.target));
}

// After a cancel or a failure: the items judged before it are written, as they would have been in
// turn, and get their lines. One whose name was taken meanwhile cannot be judged again now; it is
// left as it is, without a line.
void CRestoreRun::AbandonAhead() noexcept {
    if (!m_ahead) {
        return;
    }
    try {
        CTimedLines lines;
        for (const auto& [item, outcome] : m_ahead->TakeAll()) {
            if (outcome == CRestoreAhead::Outcome::kWritten) {
                LogWrittenAhead(item, lines);
            } else if (outcome == CRestoreAhead::Outcome::kFailed) {
                // Its reason is learned only by writing it again in turn, which a stopped run
                // does not do.
                const Error why = CheckFailed(
                    "its writing ahead failed, and the run stopped before it could be written "
                    "again");
                ++m_counters.failed;
                m_failures.push_back({item.target, why});
                lines.Add(" Failed--File " + INTRE_GHILIMELE(item.target) + WithReason(why));
            }
        }
        lines.Write();
        LogExtractionNotices();
    } catch (...) {
        // A line that cannot be written changes nothing on the disk.
    }
    m_ahead.reset();
}

bool CRestoreRun::CanWriteInFolder(std::string_view folder) {
    if (folder != m_checkedFolder || m_checkedFolder.empty()) {
        m_checkedFolder = folder;
        const fs::path existing = NearestExistingAncestor(m_checkedFolder);
        m_checkedExisting = existing.native();
        m_checkedWriteError = WhyCannotWriteInExisting(existing);
        m_checkedWritable = m_checkedWriteError == 0;
        if (m_checkedWritable) {
            m_fileSystems.Open(existing);  // before anything is written there
        }
        std::error_code error;
        m_checkedMissing = existing != fs::absolute(m_checkedFolder, error).lexically_normal() ||
                           error || m_madeTargets.count(m_checkedFolder) != 0;
    }
    return m_checkedWritable;
}

bool CRestoreRun::HasRoomFor(std::string_view folder, std::uint64_t size) {
    if (folder != m_spaceFolder || m_spaceFolder.empty() ||
        m_spaceAnswerUses >= kItemsPerFreeSpaceAnswer) {
        m_spaceFolder = folder;
        // A missing folder has the free space of its nearest existing ancestor, which the
        // writable test has just found.
        const bool missing = folder == m_checkedFolder && m_checkedMissing;
        // Less what the files written ahead will take: they may not be on the disk yet.
        m_spaceLeft =
            static_cast<double>(m_freeSpace(missing ? m_checkedExisting : m_spaceFolder)) -
            static_cast<double>(m_ahead ? m_ahead->QueuedBytes() : 0);
        m_spaceAnswerUses = 0;
    }
    ++m_spaceAnswerUses;
    return static_cast<double>(size) + kFreeSpaceReserve <= m_spaceLeft;
}

void CRestoreRun::TakeSpace(std::string_view folder, std::uint64_t size) {
    if (folder == m_spaceFolder) {
        m_spaceLeft -= static_cast<double>(SpaceTaken(size));
    }
}

void CRestoreRun::RestoreItem(int index) {
    RestoreCounters& counters = m_counters;
    // Of a name stored more than once only the newest copy asked for is written; the older ones
    // are accounted for, not silently dropped or written over it.
    const auto item = m_archive->GetItemInfo(index);
    if (item.has_value() && item->kind == archive::ItemKind::Attributes) {
        return;  // restored with the item it belongs to
    }
    if (!m_newestCopy.empty() && item.has_value() && archive::NamesAnItem(item->kind)) {
        const std::string& name = item->name;
        const auto newest = m_newestCopy.find(name);
        if (newest != m_newestCopy.end() && newest->second != index) {
            SettleAhead();
            WriteTimedLine(" Skipped--File " + INTRE_GHILIMELE(name) +
                           " because a newer copy with the same name and path is restored!");
            ++counters.skipped;
            return;
        }
    }
    if (item.has_value() && item->kind == archive::ItemKind::Folder &&
        item->name.find_first_not_of('/') == std::string::npos) {
        return;  // the root: there is nothing to make
    }
    std::string folder;
    const auto targetText = RestoreTarget(index, folder);
    if (!targetText) {
        return;  // passed over at the missing-folder message: no counter, no line
    }
    m_currentItem = *targetText;
    const auto fail = [&](const Error& why) {
        SettleAhead();
        if (item.has_value() && item->kind == archive::ItemKind::Folder) {
            FailFolder(*targetText, why);
        } else {
            FailItem(*targetText, why);
        }
    };
    // A name that could leave its folder, or that no file system can hold, is refused before
    // anything looks at its target: "/.." must not pass for an existing file.
    if (const auto why = WhyItemRefused(index, *targetText)) {
        return fail(*why);
    }
    // The chosen folder is opened once, before anything is written below it, and used as it was
    // then: swapping it for another while the run goes on redirects nothing.
    if (!folder.empty() && m_archive->HoldChosenFolder(folder) == 0) {
        return fail(LastItemError());
    }
    const std::string_view targetFolder = FolderOf(*targetText);
    // A queued file at this path, above or below it is put in place before the checks look
    // there, as it would have been written in turn.
    if (m_ahead && !m_ahead->Fits(*targetText)) {
        SettleAhead();
    }
    if (item->kind == archive::ItemKind::Folder) {
        return MakeFolder(index, *targetText, folder);
    }
    if (targetText->empty() || !CanWriteInFolder(targetFolder)) {
        SettleAhead();
        // The folder that stops it, with the system's reason: the one to put right.
        return LeaveOut(
            *targetText,
            targetText->empty()
                ? CheckFailed("The file has no place to be written to: the restore "
                              "mode is unknown")
                : Error{m_checkedWriteError, "The file cannot be written in " + m_checkedExisting +
                                                 ": " + SystemErrorText(m_checkedWriteError)});
    }
    // Asked of the folder: the target itself is mostly not there yet.
    if (!HasRoomFor(targetFolder, m_archive->GetItemFileSize(index))) {
        SettleAhead();
        return LeaveOut(*targetText, Error{ENOSPC,
                                           "The file cannot be written because you have not enough "
                                           "free space"});
    }
    PlaceItem(index, *targetText, folder, m_checkedMissing);
}

// The rest of an item's judgement, from the test for an existing file on: also where an item
// written ahead that could not be written is judged again, with the target it was given.
void CRestoreRun::PlaceItem(int index, const std::string& targetText, const std::string& folder,
                            bool folderWasMissing, int judged) {
    RestoreCounters& counters = m_counters;
    const bool underFolder = !folder.empty();
    // In a folder that was missing when the run came to it only this run's items can be found,
    // and a file written ahead finds a taken name itself, to be judged again from here: such a
    // file is not looked for first.
    const bool goesAhead = CanQueueAhead(index, folder);
    const bool surelyNew = folderWasMissing && goesAhead;
    // Looked for the way it would be written: through the folders opened without following a
    // link that is not the system's own, so a planted link neither passes for the item's file nor
    // leads the item elsewhere.
    archive::TargetState target = archive::TargetState::kMissing;
    if (!surelyNew) {
        Error reason;
        target = m_archive->ProbeItemTarget(index, fs::path(underFolder ? folder : targetText),
                                            underFolder, reason, &m_probed);
        if (target == archive::TargetState::kRefused) {
            SettleAhead();
            FailItem(targetText, reason);
            return;
        }
    }
    if (target == archive::TargetState::kExists) {
        SettleAhead();
        switch (m_options.ExistingFilePolicy()) {
            case IRestoreOptions::kOverwrite:
                OverwriteExistingFile(targetText, index, underFolder, folder);
                return;
            case IRestoreOptions::kSkip:
            default:  // a stored value no choice has: nothing is replaced, and it is said
                WriteTimedLine(" Skipped--File " + INTRE_GHILIMELE(targetText) +
                               "! The file already exists on the same path.");
                ++counters.skipped;
                return;
            case IRestoreOptions::kAsk: {
                if (!m_askedBefore) {
                    m_host->Wait(kFirstFileExistsWait);
                    m_askedBefore = true;
                }
                switch (m_host->AskFileExists("The file " + targetText + " already exists!")) {
                    case IEngineHost::FileExistsAnswer::Overwrite:
                        OverwriteExistingFile(targetText, index, underFolder, folder);
                        return;
                    case IEngineHost::FileExistsAnswer::Skip:
                        ++counters.skipped;
                        WriteTimedLine(" Skipped--File " + INTRE_GHILIMELE(targetText));
                        return;
                    case IEngineHost::FileExistsAnswer::NoChoice:
                        // Enter on the check box: no choice was made, so nothing is done.
                        return;
                    case IEngineHost::FileExistsAnswer::Cancelled:
                        throw CAbandon{kAbandonCancelled};
                }
                return;
            }
        }
    }
    m_host->SetProgressLine("Writting file " + targetText);
    if (goesAhead) {
        QueueAhead(index, targetText, folder);
        return;  // its line is written when it is taken back, in turn
    }
    SettleAhead();
    // The name was free when it was looked for: it is taken only while still free, so that a file
    // that appeared meanwhile is judged by the policy rather than replaced.
    if (WriteItem(index, targetText, underFolder, folder, true)) {
        ++counters.succeeded;
        WriteTimedLine(" Succeeded--File " + INTRE_GHILIMELE(targetText));
    } else if (m_archive->LastNameTaken() && judged < kJudgementsPerItem) {
        PlaceItem(index, targetText, folder, false, judged + 1);
    } else {
        FailItem(targetText, LastItemError());
    }
    LogExtractionNotices();
}

// A folder is made before what is restored into it, and given its owner, mode and time when the
// run ends (FinishFolders). One that is there already is left as it is. Like a file, a folder that
// cannot be made fails with its reason; one made or found says nothing: the lines tell of files.
void CRestoreRun::MakeFolder(int index, const std::string& targetText, const std::string& folder) {
    const bool underFolder = !folder.empty();
    if (!underFolder && !IsPlainAbsoluteName(m_archive->GetItemFileName(index))) {
        return FailFolder(targetText, CheckFailed("the name is not a full path"));
    }
    archive::MadeFolder made;
    const archive::FolderOutcome outcome =
        m_archive->MakeItemFolder(index, underFolder ? folder : targetText, underFolder, made);
    if (outcome == archive::FolderOutcome::kFailed) {
        SettleAhead();
        return FailFolder(targetText, LastItemError());
    }
    m_checkedFolder.clear();  // checked as missing, it may be there now
    if (outcome == archive::FolderOutcome::kMade) {
        m_foldersMade.push_back({index, targetText, folder, made});
        m_madeTargets.insert(targetText);
        m_foldersWritten.emplace(targetText);
        m_foldersWritten.emplace(FolderOf(targetText));
        m_lastFolderWritten.clear();
    }
}

void CRestoreRun::FinishFolders() {
    // Deepest first: a folder gets its time after everything below it is in place, and a mode that
    // forbids writing only once nothing more is written below it. Each is let go only once it is
    // done: a run abandoned midway still finishes the rest.
    std::stable_sort(m_foldersMade.begin(), m_foldersMade.end(), [](const auto& a, const auto& b) {
        return Depth(a.target) < Depth(b.target);
    });
    while (!m_foldersMade.empty()) {
        const FolderMade made = std::move(m_foldersMade.back());
        m_foldersMade.pop_back();
        const bool underFolder = !made.folder.empty();
        if (m_archive->FinishItemFolder(made.index, underFolder ? made.folder : made.target,
                                        underFolder, made.made) == 0) {
            FailFolder(made.target, LastItemError());
        }
    }
    LogExtractionNotices();
}

// A cancelled or failed run leaves no folder it made without its owner and mode.
void CRestoreRun::FinishFoldersAfterAbandon() noexcept {
    try {
        FinishFolders();
    } catch (...) {
        // A line that cannot be written changes nothing on the disk.
    }
}

void CRestoreRun::FailFolder(const std::string& targetText, const Error& why) {
    ++m_counters.failed;
    m_failures.push_back({targetText, why});
    WriteTimedLine(" Failed--Folder " + INTRE_GHILIMELE(targetText) + WithReason(why));
}

void CRestoreRun::FailItem(const std::string& targetText, const Error& why) {
    ++m_counters.failed;
    m_failures.push_back({targetText, why});
    WriteTimedLine(" Failed--File " + INTRE_GHILIMELE(targetText) + WithReason(why));
}

void CRestoreRun::LeaveOut(const std::string& targetText, const Error& why) {
    ++m_counters.skipped;
    ++m_counters.leftOut;
    m_failures.push_back({targetText, why});
    WriteTimedLine(" Skipped--File " + INTRE_GHILIMELE(targetText) + " ! " + why.text + "!");
}

Error CRestoreRun::LastItemError() const {
    return m_archive->LastItemFailure();
}

std::optional<Error> CRestoreRun::WhyItemRefused(int index, const std::string& targetText) {
    const auto item = m_archive->GetItemInfo(index);
    if (!item) {
        return CheckFailed("the item is not in the backup file");
    }
    const bool original = m_options.Mode() == IRestoreOptions::kOriginalPaths;
    std::optional<std::string> why = archive::WhyKindUnknown(item->kind);
    if (!why) {
        why = archive::WhyNameUnsafe(item->name, original);
    }
    if (!why) {
        why = archive::WhyNameTooLong(targetText);
    }
    return why ? std::optional(CheckFailed(*why)) : std::nullopt;
}

void CRestoreRun::LogExtractionNotices() {
    for (const std::string& notice : m_archive->TakeExtractionNotices()) {
        WriteTimedLine(" Warning--" + notice + "!");
    }
}

bool CRestoreRun::OverwriteExistingFile(const fs::path& target, int index, bool underFolder,
                                        const std::string& folder) {
    RestoreCounters& counters = m_counters;
    const std::string quoted = INTRE_GHILIMELE(target.native());
    // The old file is not deleted first: it is replaced only by a complete, verified new one.
    // What would have stopped its deletion stops the overwrite the same way.
    if (const auto why = WhyCannotDelete(m_probed, target)) {
        ++counters.failed;
        m_failures.push_back({target.native(), {why->code, "cannot be deleted: " + why->text}});
        WriteTimedLine(" Overwritten failed--File " + quoted + " cannot be deleted" +
                       (why->text == kMightBeInUse ? ". " : ": ") + why->text + "!");
        return false;
    }
    m_host->SetProgressLine("Overwriting file " + target.native());
    const bool ok = WriteItem(index, target, underFolder, folder, false);
    (ok ? counters.overwritten : counters.failed) += 1;
    const Error why = ok ? Error{} : LastItemError();
    if (!ok) {
        m_failures.push_back({target.native(), why});
    }
    WriteTimedLine(std::string(" Overwritten ") + (ok ? "succeeded" : "failed") + "--File " +
                   quoted + WithReason(why));
    LogExtractionNotices();
    return true;
}

}  // namespace tkw
