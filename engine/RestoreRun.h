#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "components/archive/Extraction.h"
#include "components/archive/ZipEx.h"
#include "engine/EngineHost.h"
#include "engine/FileSystemSyncs.h"
#include "engine/ProgressFigures.h"
#include "engine/RestoreAhead.h"
#include "engine/RestoreOptions.h"
#include "engine/RunCounters.h"

namespace tkw {

class CTimedLines;

// One restore: the items asked for, written back from the loaded backup to their own paths or
// below a chosen folder, with the policy for files that exist; every decision a line. Every
// decision of a restore is made in this class (RestoreRun.cpp). It lives for one run, and holds
// the run's counters, how far it is, the item in hand and the reason of every item that failed.
class CRestoreRun {
public:
    // What the engine lends the run: the archive, the host that shows it, and how it asks for
    // free space and puts what it wrote on the disk. All of them outlive the run.
    struct Services {
        CZipEx& archive;
        IEngineHost& host;
        FreeSpaceQuery freeSpace;
        FolderSync syncFolder;
        FileSystemSync syncFileSystem;
    };

    CRestoreRun(Services services, const IRestoreOptions& options);
    ~CRestoreRun();
    CRestoreRun(const CRestoreRun&) = delete;
    CRestoreRun& operator=(const CRestoreRun&) = delete;

    // Writes the listed items back. Result kRunFinished (the end was reached), kRunCancelled, or
    // kRunFailed (what was written could not be put on the disk, or the run itself failed).
    int Run(const std::vector<int>& indexes);

    const RestoreCounters& Counters() const { return m_counters; }
    // Items done and to do in the run's order, and their bytes.
    const ProgressFigures& Figures() const { return m_figures; }
    // The target of the item in hand (the last one, once the run has ended).
    const std::string& CurrentItem() const { return m_currentItem; }
    // Every item and folder that failed or was left out, with its reason, in the order of their
    // lines.
    const std::vector<ItemFailure>& Failures() const { return m_failures; }
    // Why the run failed as a whole; empty when it did not.
    const std::string& LastError() const { return m_lastError; }

private:
    void RestoreItem(int index);
    // `judged`: how often the item was judged already because its name was taken meanwhile.
    void PlaceItem(int index, const std::string& targetText, const std::string& folder,
                   bool folderWasMissing = false, int judged = 0);
    // Notes the second names of files among the items, and the names they are second names of.
    void FindSecondNames(const std::vector<int>& indexes);
    // The order in which the run takes the items asked for.
    std::vector<int> RestoreOrder(const std::vector<int>& indexes) const;
    // Before a second name is written: links it to its file, when the run wrote that.
    void LinkToFirstNameWritten(int index);
    void MakeFolder(int index, const std::string& targetText, const std::string& folder);
    // Gives the folders the run made their stored metadata, deepest first.
    void FinishFolders();
    void FinishFoldersAfterAbandon() noexcept;
    void FailFolder(const std::string& targetText, const Error& why);
    // Counts the item failed, with its line and reason.
    void FailItem(const std::string& targetText, const Error& why);
    // Counts the item left out against the user's wish (it cannot be written), with its line.
    void LeaveOut(const std::string& targetText, const Error& why);
    // Why the archive could not write the last item.
    Error LastItemError() const;
    // Why the item's name or target cannot be restored, or nothing.
    std::optional<Error> WhyItemRefused(int index, const std::string& targetText);
    // Opens the folder the options choose to restore under, when there is one.
    void HoldChosenFolderAtStart(const IRestoreOptions& options);
    // Logs what the file systems written to cannot hold, each once per run.
    void LogExtractionNotices();
    // Where an item goes: nothing when the user passed it over at the missing-folder message.
    std::optional<std::string> RestoreTarget(int index, std::string& folder);
    // With `newNameOnly` an entry that took the name meanwhile is left alone (LastNameTaken).
    bool WriteItem(int index, const std::filesystem::path& target, bool underFolder,
                   const std::string& folder, bool newNameOnly);
    // Replaces an existing file by the item. False when the existing file cannot be deleted; true
    // when the item was written or writing it was attempted. The old file survives a failed
    // attempt.
    bool OverwriteExistingFile(const std::filesystem::path& target, int index, bool underFolder,
                               const std::string& folder);
    bool SyncFoldersWritten();
    // The same after a cancel or a failure; false when something written may not be on the disk.
    bool SyncAfterAbandon() noexcept;
    // Keeps the folder sets of a written item.
    void NoteWritten(int index, const std::string& target);
    void StartWritingAhead() noexcept;
    // Whether the item is a small file the threads that write ahead may take now.
    bool CanQueueAhead(int index, const std::string& folder) const;
    // Hands a small new file that CanQueueAhead let go to the threads that write ahead.
    void QueueAhead(int index, const std::string& target, const std::string& folder);
    // Takes back the items written ahead, in order, each with its line (or judged again when it
    // could not be written); with `onlyWritten`, only as many as are done already.
    void SettleAhead(bool onlyWritten = false);
    void LogWrittenAhead(const CRestoreAhead::Item& item, CTimedLines& lines);
    void AbandonAhead() noexcept;
    bool CanWriteInFolder(std::string_view folder);
    bool HasRoomFor(std::string_view folder, std::uint64_t size);
    // Counts the bytes of a file written into the folder off its free bytes.
    void TakeSpace(std::string_view folder, std::uint64_t size);

    CZipEx* m_archive;
    IEngineHost* m_host;
    FreeSpaceQuery m_freeSpace;
    FolderSync m_syncFolder;
    std::string m_lastError;
    std::string m_currentItem;
    std::vector<ItemFailure> m_failures;
    RestoreCounters m_counters;
    const IRestoreOptions& m_options;
    bool m_askedBefore = false;  // the first file-exists prompt of a run waits first
    // The folders that received an item, synced with their parents before the run ends.
    std::set<std::filesystem::path> m_foldersWritten;
    // Those that received a new small file left to the sync of its file system
    // (NeedsFileSystemSync); large new files are synced by the archive (SyncExtracted).
    std::set<std::filesystem::path> m_foldersToSync;
    // Items come folder by folder: a folder is looked up in the sets once, not per item, and
    // folders are compared as the text of their targets (FolderOf).
    std::string m_lastFolderWritten;  // the last entered in m_foldersWritten
    std::string m_lastFolderToSync;   // the last entered in m_foldersToSync for that folder
    CFileSystemSyncs m_fileSystems;   // of the folders written to, for the sync of new small files
    // For names asked for more than once: the newest copy asked for, the one that is restored.
    std::unordered_map<std::string, int> m_newestCopy;
    // Small new files written on other threads ahead of their turn; null when every item is
    // written at its turn.
    std::unique_ptr<CRestoreAhead> m_ahead;
    // Where the last item looked for was looked for: an existing file there is judged through it.
    archive::ProbedEntry m_probed;
    bool m_settling = false;  // taking back what was written ahead: nothing more is queued
    // Whether the last folder checked can be written in, and whether it was missing then; items
    // come folder by folder.
    std::string m_checkedFolder;
    bool m_checkedWritable = false;
    int m_checkedWriteError = 0;  // why it cannot be written in
    bool m_checkedMissing = false;
    std::string m_checkedExisting;  // the folder, or its nearest existing ancestor when missing
    // Files with more than one name: for each second name asked for, the name of its file's first
    // item; those first names; and where the run wrote each of them, for its other names to be
    // linked to. A first name is written in turn, never ahead, so that the file written is known.
    std::unordered_map<int, int> m_firstItemOf;
    std::unordered_set<int> m_firstItems;
    std::unordered_map<int, CZipEx::WrittenFile> m_firstItemsWritten;
    // The folders the run made (MakeItemFolder), given their metadata when it ends.
    struct FolderMade {
        int index;
        std::string target;
        std::string folder;  // chosen to restore under; empty at the original paths
        archive::MadeFolder made;
    };
    std::vector<FolderMade> m_foldersMade;
    ProgressFigures m_figures;  // items done and to do, in the run's order
    // Their targets: only this run's items can be in them, as in a folder that was missing.
    std::unordered_set<std::string> m_madeTargets;
    // The free bytes of the folder last asked, less what was written there since.
    std::string m_spaceFolder;
    double m_spaceLeft = 0;
    int m_spaceAnswerUses = 0;
};

}  // namespace tkw
