// The restore run: ticked items of the loaded backup back to disk, each decision a log line.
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

constexpr auto kFolderMessageWait = std::chrono::milliseconds(5000);
constexpr auto kFirstFileExistsWait = std::chrono::milliseconds(4000);

// Whether files can be made in a folder, given the folder (or, when it does not exist yet, its
// nearest existing ancestor): its volume is mounted for writing and it lets us create entries.
bool CanWriteInExisting(const fs::path& existing) {
    return VolumeIsReadOnly(existing) == false && ::access(existing.c_str(), W_OK) == 0;
}

bool CanWriteIn(const fs::path& folder) {
    return CanWriteInExisting(NearestExistingAncestor(folder));
}

// Whether deleting the file `entry` (its folder as the restore opened it, and its name there) would
// succeed, without deleting it: the old file stays until a complete new one replaces it. `path`
// names the same entry, for the test that its folder can be written.
bool CouldDelete(const archive::ProbedEntry& entry, const fs::path& path) {
    if (!entry.folder.Valid()) {
        return false;
    }
    struct stat status {};
    if (::fstatat(entry.folder.Get(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (S_ISDIR(status.st_mode) || !CanWriteIn(path.parent_path())) {
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        return true;  // a link or a special file is replaced as an entry of its folder
    }
    // Held by another program, unreadable, or protected against change: in use.
    const FileClaim claim = ClaimFileAt(entry.folder.Get(), entry.name.c_str());
    if (claim.use != FileUse::Free) {
        return claim.use == FileUse::Gone;
    }
    int flags = 0;
    return claim.file.isLink || ::ioctl(claim.file.fd.Get(), FS_IOC_GETFLAGS, &flags) != 0 ||
           (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) == 0;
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
std::string WithReason(const std::string& reason) {
    return reason.empty() ? std::string() : ": " + reason + "!";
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

class CBackupRestoreManager::RestoreRun {
public:
    RestoreRun(RestoreCounters& counters, const IRestoreOptions& options,
               const CFileSystemSyncs::Sync& syncFileSystem)
        : counters(counters),
          options(options),
          fileSystems(syncFileSystem, kBytesBetweenFileSystemSyncs) {}

    RestoreCounters& counters;
    const IRestoreOptions& options;
    bool askedBefore = false;  // the first file-exists prompt of a run waits first
    // The folders that received an item, synced with their parents before the run ends.
    std::set<fs::path> foldersWritten;
    // Those that received a new small file left to the sync of its file system
    // (NeedsFileSystemSync); large new files are synced by the archive (SyncExtracted).
    std::set<fs::path> foldersToSync;
    // Items come folder by folder: a folder is looked up in the sets once, not per item, and
    // folders are compared as the text of their targets (FolderOf).
    std::string lastFolderWritten;  // the last entered in foldersWritten
    std::string lastFolderToSync;   // the last entered in foldersToSync for that folder
    CFileSystemSyncs fileSystems;   // of the folders written to, for the sync of new small files
    // For names asked for more than once: the newest copy asked for, the one that is restored.
    std::unordered_map<std::string, int> newestCopy;
    // Small new files written on other threads ahead of their turn; null when every item is
    // written at its turn.
    std::unique_ptr<CRestoreAhead> ahead;
    // Where the last item looked for was looked for: an existing file there is judged through it.
    archive::ProbedEntry probed;
    bool settling = false;  // taking back what was written ahead: nothing more is queued
    // Whether the last folder checked can be written in, and whether it was missing then; items
    // come folder by folder.
    std::string checkedFolder;
    bool checkedWritable = false;
    bool checkedMissing = false;
    std::string checkedExisting;  // the folder, or its nearest existing ancestor when missing
    // Files with more than one name: for each second name asked for, the name of its file's first
    // item; those first names; and where the run wrote each of them, for its other names to be
    // linked to. A first name is written in turn, never ahead, so that the file written is known.
    std::unordered_map<int, int> firstItemOf;
    std::unordered_set<int> firstItems;
    std::unordered_map<int, CZipEx::WrittenFile> firstItemsWritten;
    // The folders the run made (MakeItemFolder), given their metadata when it ends.
    struct FolderMade {
        int index;
        std::string target;
        std::string folder;  // chosen to restore under; empty at the original paths
        archive::MadeFolder made;
    };
    std::vector<FolderMade> foldersMade;
    // Their targets: only this run's items can be in them, as in a folder that was missing.
    std::unordered_set<std::string> madeTargets;
    // The free bytes of the folder last asked, less what was written there since.
    std::string spaceFolder;
    double spaceLeft = 0;
    int spaceAnswerUses = 0;
};

namespace {

// The newest index asked for of every name asked for more than once.
std::unordered_map<std::string, int> NewestCopies(const CZipEx& archive,
                                                  const std::vector<int>& indexes) {
    std::unordered_map<std::string, int> newest;
    // The archive's own names, not copies: the run asks for tens of thousands.
    std::unordered_map<std::string_view, int> seen;
    seen.reserve(indexes.size());
    for (const int index : indexes) {
        const archive::ItemInfo* item = archive.GetItemInfo(index);
        if (item != nullptr && !archive::NamesAnItem(item->kind)) {
            continue;  // neither a copy of a file nor one a file is a copy of
        }
        const auto [place, added] = seen.emplace(
            item != nullptr ? std::string_view(item->name) : std::string_view(), index);
        if (!added) {
            place->second = std::max(place->second, index);
            newest[std::string(place->first)] = place->second;
        }
    }
    return newest;
}

// The number of components of a name: a folder's own item has fewer than the items below it.
std::size_t Depth(std::string_view name) {
    std::size_t depth = 0;
    archive::ForEachComponent(name, [&](std::string_view) { ++depth; });
    return depth;
}

}  // namespace

int CBackupRestoreManager::RestoreItems(const std::vector<int>& indexes, RestoreCounters& counters,
                                        const IRestoreOptions& options) {
    const CLogSyncAtEnd logSync;
    counters = {};
    m_lastError.clear();
    if (!m_archive) {
        WriteTimedLine(" Restore failed!");
        return kFailed;
    }
    bool progressOpen = false;
    std::unique_ptr<RestoreRun> made;
    try {
        made = std::make_unique<RestoreRun>(counters, options, m_syncFileSystem);
    } catch (...) {
        m_lastError = ReportOperationFailure("Restore");
        return kFailed;
    }
    RestoreRun& run = *made;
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
        run.newestCopy = NewestCopies(*m_archive, indexes);
        FindSecondNames(run, indexes);
        if (!options.PromptSwitchedOff() && !m_host->ShowRestorePrompt()) {
            throw CAbandon{kAbandonCancelled};
        }
        m_host->OpenProgress("Running restore ...", IEngineHost::kProgressModal);
        progressOpen = true;
        StartWritingAhead(run);
        for (const int index : RestoreOrder(run, indexes)) {
            if (m_host->HasUserCancelled()) {
                throw CAbandon{kAbandonCancelled};
            }
            m_host->SetProgress(static_cast<std::uint64_t>(std::max(index, 0)),
                                static_cast<std::uint64_t>(m_archive->GetNrOfFiles()));
            RestoreItem(run, index);
        }
        SettleAhead(run);
        FinishFolders(run);
        if (!SyncFoldersWritten(run)) {
            m_host->CloseProgress();
            return kFailed;
        }
    } catch (const CAbandon&) {
        AbandonAhead(run);
        FinishFoldersAfterAbandon(run);
        if (progressOpen) {
            m_host->CloseProgress();
        }
        m_archive->SyncExtracted();  // the run is not reported finished either way
        WriteTimedLine(" User has cancelled.");
        return kCancelled;
    } catch (...) {
        AbandonAhead(run);
        FinishFoldersAfterAbandon(run);
        if (progressOpen) {
            m_host->CloseProgress();
        }
        m_lastError = ReportOperationFailure("Restore");
        m_archive->SyncExtracted();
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
bool CBackupRestoreManager::SyncFoldersWritten(RestoreRun& run) {
    std::set<fs::path> folders;
    for (fs::path folder : run.foldersWritten) {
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
        return run.fileSystems.SyncNow(folder, status.st_dev);
    };
    for (const fs::path& written : run.foldersToSync) {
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

void CBackupRestoreManager::HoldChosenFolderAtStart(const IRestoreOptions& options) {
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

std::optional<std::string> CBackupRestoreManager::RestoreTarget(RestoreRun& run, int index,
                                                                std::string& folder) {
    const std::string name = m_archive->GetItemFileName(index);
    switch (run.options.Mode()) {
        case IRestoreOptions::kOriginalPaths:
            return name;
        case IRestoreOptions::kUnderFolder:
            break;
        default:
            return std::string();  // no target: the drive test skips the item
    }
    folder = run.options.Folder();
    while (folder.empty()) {
        SettleAhead(run);
        m_host->Wait(kFolderMessageWait);
        m_host->ShowMessage("You must select the restore folder!", IEngineHost::Icon::None,
                            IEngineHost::Buttons::Ok);
        // Used for this item only: while no folder is stored, every item asks again.
        folder = m_host->BrowseForFolder("Select the restore folder!");
    }
    ENSURE_SLASH(folder);
    struct stat status {};
    while (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        SettleAhead(run);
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

bool CBackupRestoreManager::WriteItem(RestoreRun& run, int index, const fs::path& target,
                                      bool underFolder, const std::string& folder,
                                      bool newNameOnly) {
    // Below a chosen folder the archive refuses names that would leave it; at the original paths
    // a name must be a plain absolute path.
    const archive::ItemInfo& item = *m_archive->GetItemInfo(index);
    if (!underFolder && !IsPlainAbsoluteName(item.name)) {
        return false;
    }
    LinkToFirstNameWritten(run, index);
    const bool written = underFolder ? m_archive->GetItemFileUnder(index, folder, newNameOnly) != 0
                                     : m_archive->GetItemFile(index, target, newNameOnly) != 0;
    if (written && item.kind == archive::ItemKind::RegularFile &&
        run.firstItems.count(index) != 0) {
        run.firstItemsWritten[index] = m_archive->LastWrittenFile();
    }
    // Linking a name changes the file's link count and change time: the next name compares with
    // the file as it is now.
    const auto first = run.firstItemOf.find(index);
    const auto firstWritten = first == run.firstItemOf.end()
                                  ? run.firstItemsWritten.end()
                                  : run.firstItemsWritten.find(first->second);
    if (written && firstWritten != run.firstItemsWritten.end()) {
        firstWritten->second.file = m_archive->LastWrittenFile().file;
    }
    if (written) {
        NoteWritten(run, index, target.native());
        TakeSpace(run, FolderOf(target.native()), m_archive->GetItemFileSize(index));
    }
    return written;
}

void CBackupRestoreManager::FindSecondNames(RestoreRun& run, const std::vector<int>& indexes) {
    for (const int index : indexes) {
        const archive::ItemInfo* item = m_archive->GetItemInfo(index);
        if (item == nullptr || item->kind != archive::ItemKind::HardLink) {
            continue;
        }
        // One that cannot be read fails at its turn, with its reason.
        const int first = m_archive->FirstItemOf(index);
        if (first >= 0) {
            run.firstItems.insert(first);
            run.firstItemOf.emplace(index, first);
        }
    }
}

// The folders' own items come first, each before the folders below it: a folder is made with its
// stored metadata before anything is restored into it, whatever order its items were asked in.
// Then the other items in the order asked for, but a second name of a file whose first name is
// asked for too comes after everything else, once that name is written and can be linked to.
std::vector<int> CBackupRestoreManager::RestoreOrder(const RestoreRun& run,
                                                     const std::vector<int>& indexes) const {
    const auto kindOf = [&](int index) {
        const archive::ItemInfo* item = m_archive->GetItemInfo(index);
        return item != nullptr ? item->kind : archive::ItemKind{0};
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
    const auto depth = [&](int index) { return Depth(m_archive->GetItemInfo(index)->name); };
    std::stable_sort(folders.begin(), folders.end(),
                     [&](int a, int b) { return depth(a) < depth(b); });
    std::vector<int> ordered = std::move(folders);
    std::vector<int> secondNames;
    for (const int index : indexes) {
        const auto first = run.firstItemOf.find(index);
        if (kindOf(index) == archive::ItemKind::Folder ||
            kindOf(index) == archive::ItemKind::Attributes) {
            continue;
        }
        if (first != run.firstItemOf.end() && files.count(first->second) != 0) {
            secondNames.push_back(index);
        } else {
            ordered.push_back(index);
        }
    }
    ordered.insert(ordered.end(), secondNames.begin(), secondNames.end());
    return ordered;
}

void CBackupRestoreManager::LinkToFirstNameWritten(RestoreRun& run, int index) {
    const auto first = run.firstItemOf.find(index);
    if (first == run.firstItemOf.end()) {
        return;
    }
    const auto written = run.firstItemsWritten.find(first->second);
    if (written != run.firstItemsWritten.end()) {
        m_archive->LinkNextTo(written->second);
    }
}

// Without threads (the system refuses them, say) every item is written in turn.
void CBackupRestoreManager::StartWritingAhead(RestoreRun& run) noexcept {
    try {
        run.ahead = std::make_unique<CRestoreAhead>(*m_archive, CWorkerPool::DefaultThreads());
        if (!run.ahead->Usable()) {
            run.ahead.reset();
        }
    } catch (...) {
        run.ahead.reset();
    }
}

void CBackupRestoreManager::NoteWritten(RestoreRun& run, int index, const std::string& target) {
    const std::string_view folderWritten = FolderOf(target);
    if (folderWritten != run.lastFolderWritten) {
        run.foldersWritten.emplace(folderWritten);
        run.lastFolderWritten = folderWritten;
        run.lastFolderToSync.clear();
    }
    const archive::ItemInfo& item = *m_archive->GetItemInfo(index);
    if (!archive::NeedsFileSystemSync(item)) {
        return;
    }
    if (folderWritten != run.lastFolderToSync) {
        run.foldersToSync.emplace(folderWritten);
        run.lastFolderToSync = folderWritten;
    }
    run.fileSystems.Wrote(item.size);
}

bool CBackupRestoreManager::CanQueueAhead(const RestoreRun& run, int index,
                                          const std::string& folder) const {
    if (!run.ahead || run.settling) {
        return false;
    }
    const archive::ItemInfo* item = m_archive->GetItemInfo(index);
    const bool plainName = folder.empty() ? IsPlainAbsoluteName(item->name)
                                          : CZipEx::IsNameSafeUnderFolder(item->name);
    // A file with attributes is written in turn, where they are read and set.
    return archive::NeedsFileSystemSync(*item) && plainName && run.firstItems.count(index) == 0 &&
           !m_archive->HasAttributes(index);
}

// The item's path meets no queued one: RestoreItem settled the queue before its checks otherwise.
void CBackupRestoreManager::QueueAhead(RestoreRun& run, int index, const std::string& target,
                                       const std::string& folder) {
    const archive::ItemInfo* item = m_archive->GetItemInfo(index);
    if (run.ahead->Full()) {
        run.ahead->MakeRoom();
        SettleAhead(run, true);
    }
    run.ahead->Queue({index, target, folder, item->size});
    TakeSpace(run, FolderOf(target), item->size);
    if (run.ahead->OldestBatchDone()) {
        SettleAhead(run, true);  // the lines of the items written meanwhile go out now
    }
}

void CBackupRestoreManager::SettleAhead(RestoreRun& run, bool onlyWritten) {
    if (!run.ahead || run.settling) {
        return;
    }
    if (!onlyWritten) {
        run.ahead->HandOverRest();
    }
    // Only while nothing is being settled: an item judged again here writes in turn.
    run.settling = true;
    const struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{run.settling};
    // The lines of the items taken back together are written together, before anything else.
    CTimedLines lines;
    while (!run.ahead->Empty() && (!onlyWritten || run.ahead->OldestDone())) {
        auto [item, outcome] = run.ahead->TakeOldest();
        if (outcome == CRestoreAhead::Outcome::kWritten) {
            LogWrittenAhead(run, item, lines);
        } else {
            // Its name was taken meanwhile, or the write failed: judged again at its turn from
            // the test for an existing file on, and written in turn, which also tells why it
            // failed.
            lines.Write();
            PlaceItem(run, item.index, item.target, item.folder);
        }
    }
    lines.Write();
    LogExtractionNotices();
}

void CBackupRestoreManager::LogWrittenAhead(RestoreRun& run, const CRestoreAhead::Item& item,
                                            CTimedLines& lines) {
    NoteWritten(run, item.index, item.target);
    ++run.counters.succeeded;
    lines.Add(" Succeeded--File " + INTRE_GHILIMELE(item.target));
}

// After a cancel or a failure: the items judged before it are written, as they would have been in
// turn, and get their lines. One whose name was taken meanwhile cannot be judged again now; it is
// left as it is, without a line.
void CBackupRestoreManager::AbandonAhead(RestoreRun& run) noexcept {
    if (!run.ahead) {
        return;
    }
    try {
        CTimedLines lines;
        for (const auto& [item, outcome] : run.ahead->TakeAll()) {
            if (outcome == CRestoreAhead::Outcome::kWritten) {
                LogWrittenAhead(run, item, lines);
            } else if (outcome == CRestoreAhead::Outcome::kFailed) {
                ++run.counters.failed;
                lines.Add(" Failed--File " + INTRE_GHILIMELE(item.target));
            }
        }
        lines.Write();
        LogExtractionNotices();
    } catch (...) {
        // A line that cannot be written changes nothing on the disk.
    }
    run.ahead.reset();
}

bool CBackupRestoreManager::CanWriteInFolder(RestoreRun& run, std::string_view folder) {
    if (folder != run.checkedFolder || run.checkedFolder.empty()) {
        run.checkedFolder = folder;
        const fs::path existing = NearestExistingAncestor(run.checkedFolder);
        run.checkedExisting = existing.native();
        run.checkedWritable = CanWriteInExisting(existing);
        if (run.checkedWritable) {
            run.fileSystems.Open(existing);  // before anything is written there
        }
        std::error_code error;
        run.checkedMissing =
            existing != fs::absolute(run.checkedFolder, error).lexically_normal() || error ||
            run.madeTargets.count(run.checkedFolder) != 0;
    }
    return run.checkedWritable;
}

bool CBackupRestoreManager::HasRoomFor(RestoreRun& run, std::string_view folder,
                                       std::uint64_t size) {
    if (folder != run.spaceFolder || run.spaceFolder.empty() ||
        run.spaceAnswerUses >= kItemsPerFreeSpaceAnswer) {
        run.spaceFolder = folder;
        // A missing folder has the free space of its nearest existing ancestor, which the
        // writable test has just found.
        const bool missing = folder == run.checkedFolder && run.checkedMissing;
        // Less what the files written ahead will take: they may not be on the disk yet.
        run.spaceLeft =
            static_cast<double>(m_freeSpace(missing ? run.checkedExisting : run.spaceFolder)) -
            static_cast<double>(run.ahead ? run.ahead->QueuedBytes() : 0);
        run.spaceAnswerUses = 0;
    }
    ++run.spaceAnswerUses;
    return static_cast<double>(size) + kFreeSpaceReserve <= run.spaceLeft;
}

void CBackupRestoreManager::TakeSpace(RestoreRun& run, std::string_view folder,
                                      std::uint64_t size) {
    if (folder == run.spaceFolder) {
        run.spaceLeft -= static_cast<double>(SpaceTaken(size));
    }
}

void CBackupRestoreManager::RestoreItem(RestoreRun& run, int index) {
    RestoreCounters& counters = run.counters;
    // Of a name stored more than once only the newest copy asked for is written; the older ones
    // are accounted for, not silently dropped or written over it.
    const archive::ItemInfo* item = m_archive->GetItemInfo(index);
    if (item != nullptr && item->kind == archive::ItemKind::Attributes) {
        return;  // restored with the item it belongs to
    }
    if (!run.newestCopy.empty() && item != nullptr && archive::NamesAnItem(item->kind)) {
        const std::string& name = item->name;
        const auto newest = run.newestCopy.find(name);
        if (newest != run.newestCopy.end() && newest->second != index) {
            SettleAhead(run);
            WriteTimedLine(" Skipped--File " + INTRE_GHILIMELE(name) +
                           " because a newer copy with the same name and path is restored!");
            ++counters.skipped;
            return;
        }
    }
    if (item != nullptr && item->kind == archive::ItemKind::Folder &&
        item->name.find_first_not_of('/') == std::string::npos) {
        return;  // the root: there is nothing to make
    }
    std::string folder;
    const auto targetText = RestoreTarget(run, index, folder);
    if (!targetText) {
        return;  // passed over at the missing-folder message: no counter, no line
    }
    const auto fail = [&](const std::string& reason) {
        SettleAhead(run);
        if (item != nullptr && item->kind == archive::ItemKind::Folder) {
            FailFolder(run, *targetText, reason);
        } else {
            FailItem(run, *targetText, reason);
        }
    };
    // A name that could leave its folder, or that no file system can hold, is refused before
    // anything looks at its target: "/.." must not pass for an existing file.
    if (const auto why = WhyItemRefused(run, index, *targetText)) {
        return fail(*why);
    }
    // The chosen folder is opened once, before anything is written below it, and used as it was
    // then: swapping it for another while the run goes on redirects nothing.
    if (!folder.empty() && m_archive->HoldChosenFolder(folder) == 0) {
        return fail(m_archive->GetLastItemError());
    }
    const std::string_view targetFolder = FolderOf(*targetText);
    // A queued file at this path, above or below it is put in place before the checks look
    // there, as it would have been written in turn.
    if (run.ahead && !run.ahead->Fits(*targetText)) {
        SettleAhead(run);
    }
    if (item->kind == archive::ItemKind::Folder) {
        return MakeFolder(run, index, *targetText, folder);
    }
    if (targetText->empty() || !CanWriteInFolder(run, targetFolder)) {
        const std::string quoted = INTRE_GHILIMELE(*targetText);
        SettleAhead(run);
        const std::string drive =
            targetText->empty() ? std::string() : GetDriveOfPath(*targetText).native();
        WriteTimedLine(" Skipped--File " + quoted + " ! The file cannot be written on " + drive +
                       " drive !");
        ++counters.skipped;
        ++counters.leftOut;
        return;
    }
    // Asked of the folder: the target itself is mostly not there yet.
    if (!HasRoomFor(run, targetFolder, m_archive->GetItemFileSize(index))) {
        SettleAhead(run);
        WriteTimedLine(" Skipped--File " + INTRE_GHILIMELE(*targetText) +
                       " ! The file cannot be written because you have not enough free space!");
        ++counters.skipped;
        ++counters.leftOut;
        return;
    }
    PlaceItem(run, index, *targetText, folder, run.checkedMissing);
}

// The rest of an item's judgement, from the test for an existing file on: also where an item
// written ahead that could not be written is judged again, with the target it was given.
void CBackupRestoreManager::PlaceItem(RestoreRun& run, int index, const std::string& targetText,
                                      const std::string& folder, bool folderWasMissing,
                                      int judged) {
    RestoreCounters& counters = run.counters;
    const bool underFolder = !folder.empty();
    // In a folder that was missing when the run came to it only this run's items can be found,
    // and a file written ahead finds a taken name itself, to be judged again from here: such a
    // file is not looked for first.
    const bool goesAhead = CanQueueAhead(run, index, folder);
    const bool surelyNew = folderWasMissing && goesAhead;
    // Looked for the way it would be written: through the folders opened without following a
    // link that is not the system's own, so a planted link neither passes for the item's file nor
    // leads the item elsewhere.
    archive::TargetState target = archive::TargetState::kMissing;
    if (!surelyNew) {
        std::string reason;
        target = m_archive->ProbeItemTarget(index, fs::path(underFolder ? folder : targetText),
                                            underFolder, reason, &run.probed);
        if (target == archive::TargetState::kRefused) {
            SettleAhead(run);
            FailItem(run, targetText, reason);
            return;
        }
    }
    if (target == archive::TargetState::kExists) {
        SettleAhead(run);
        switch (run.options.ExistingFilePolicy()) {
            case IRestoreOptions::kOverwrite:
                OverwriteExistingFile(run, targetText, index, underFolder, folder);
                return;
            case IRestoreOptions::kSkip:
                WriteTimedLine(" Skipped--File " + INTRE_GHILIMELE(targetText) +
                               "! The file already exists on the same path.");
                ++counters.skipped;
                return;
            case IRestoreOptions::kAsk: {
                if (!run.askedBefore) {
                    m_host->Wait(kFirstFileExistsWait);
                    run.askedBefore = true;
                }
                switch (m_host->AskFileExists("The file " + targetText + " already exists!")) {
                    case IEngineHost::FileExistsAnswer::Overwrite:
                        OverwriteExistingFile(run, targetText, index, underFolder, folder);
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
            default:
                return;  // an unknown policy passes the item over
        }
    }
    m_host->SetProgressLine("Writting file " + targetText);
    if (goesAhead) {
        QueueAhead(run, index, targetText, folder);
        return;  // its line is written when it is taken back, in turn
    }
    SettleAhead(run);
    // The name was free when it was looked for: it is taken only while still free, so that a file
    // that appeared meanwhile is judged by the policy rather than replaced.
    if (WriteItem(run, index, targetText, underFolder, folder, true)) {
        ++counters.succeeded;
        WriteTimedLine(" Succeeded--File " + INTRE_GHILIMELE(targetText));
    } else if (m_archive->LastNameTaken() && judged < kJudgementsPerItem) {
        PlaceItem(run, index, targetText, folder, false, judged + 1);
    } else {
        FailItem(run, targetText, m_archive->GetLastItemError());
    }
    LogExtractionNotices();
}

// A folder is made before what is restored into it, and given its owner, mode and time when the
// run ends (FinishFolders). One that is there already is left as it is. Like a file, a folder that
// cannot be made fails with its reason; one made or found says nothing: the lines tell of files.
void CBackupRestoreManager::MakeFolder(RestoreRun& run, int index, const std::string& targetText,
                                       const std::string& folder) {
    const bool underFolder = !folder.empty();
    if (!underFolder && !IsPlainAbsoluteName(m_archive->GetItemFileName(index))) {
        return FailFolder(run, targetText, "the name is not a full path");
    }
    archive::MadeFolder made;
    const archive::FolderOutcome outcome =
        m_archive->MakeItemFolder(index, underFolder ? folder : targetText, underFolder, made);
    if (outcome == archive::FolderOutcome::kFailed) {
        SettleAhead(run);
        return FailFolder(run, targetText, m_archive->GetLastItemError());
    }
    run.checkedFolder.clear();  // checked as missing, it may be there now
    if (outcome == archive::FolderOutcome::kMade) {
        run.foldersMade.push_back({index, targetText, folder, made});
        run.madeTargets.insert(targetText);
        run.foldersWritten.emplace(targetText);
        run.foldersWritten.emplace(FolderOf(targetText));
        run.lastFolderWritten.clear();
    }
}

void CBackupRestoreManager::FinishFolders(RestoreRun& run) {
    // Deepest first: a folder gets its time after everything below it is in place, and a mode that
    // forbids writing only once nothing more is written below it. Each is let go only once it is
    // done: a run abandoned midway still finishes the rest.
    std::stable_sort(
        run.foldersMade.begin(), run.foldersMade.end(),
        [](const auto& a, const auto& b) { return Depth(a.target) < Depth(b.target); });
    while (!run.foldersMade.empty()) {
        const RestoreRun::FolderMade made = std::move(run.foldersMade.back());
        run.foldersMade.pop_back();
        const bool underFolder = !made.folder.empty();
        if (m_archive->FinishItemFolder(made.index, underFolder ? made.folder : made.target,
                                        underFolder, made.made) == 0) {
            FailFolder(run, made.target, m_archive->GetLastItemError());
        }
    }
    LogExtractionNotices();
}

// A cancelled or failed run leaves no folder it made without its owner and mode.
void CBackupRestoreManager::FinishFoldersAfterAbandon(RestoreRun& run) noexcept {
    try {
        FinishFolders(run);
    } catch (...) {
        // A line that cannot be written changes nothing on the disk.
    }
}

void CBackupRestoreManager::FailFolder(RestoreRun& run, const std::string& targetText,
                                       const std::string& reason) {
    ++run.counters.failed;
    WriteTimedLine(" Failed--Folder " + INTRE_GHILIMELE(targetText) + WithReason(reason));
}

void CBackupRestoreManager::FailItem(RestoreRun& run, const std::string& targetText,
                                     const std::string& reason) {
    ++run.counters.failed;
    WriteTimedLine(" Failed--File " + INTRE_GHILIMELE(targetText) + WithReason(reason));
}

std::optional<std::string> CBackupRestoreManager::WhyItemRefused(const RestoreRun& run, int index,
                                                                 const std::string& targetText) {
    const archive::ItemInfo* item = m_archive->GetItemInfo(index);
    if (item == nullptr) {
        return "the item is not in the backup file";
    }
    if (auto why = archive::WhyKindUnknown(item->kind)) {
        return why;
    }
    const bool original = run.options.Mode() == IRestoreOptions::kOriginalPaths;
    if (auto why = archive::WhyNameUnsafe(item->name, original)) {
        return why;
    }
    return archive::WhyNameTooLong(targetText);
}

void CBackupRestoreManager::LogExtractionNotices() {
    for (const std::string& notice : m_archive->TakeExtractionNotices()) {
        WriteTimedLine(" Warning--" + notice + "!");
    }
}

bool CBackupRestoreManager::OverwriteExistingFile(RestoreRun& run, const fs::path& target,
                                                  int index, bool underFolder,
                                                  const std::string& folder) {
    RestoreCounters& counters = run.counters;
    const std::string quoted = INTRE_GHILIMELE(target.native());
    // The old file is not deleted first: it is replaced only by a complete, verified new one.
    // What would have stopped its deletion stops the overwrite the same way.
    if (!CouldDelete(run.probed, target)) {
        ++counters.failed;
        WriteTimedLine(" Overwritten failed--File " + quoted +
                       " cannot be deleted. Might be used by other application!");
        return false;
    }
    m_host->SetProgressLine("Overwriting file " + target.native());
    const bool ok = WriteItem(run, index, target, underFolder, folder, false);
    (ok ? counters.overwritten : counters.failed) += 1;
    WriteTimedLine(std::string(" Overwritten ") + (ok ? "succeeded" : "failed") + "--File " +
                   quoted + (ok ? std::string() : WithReason(m_archive->GetLastItemError())));
    LogExtractionNotices();
    return true;
}

}  // namespace tkw
