#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "components/archive/PackedItem.h"
#include "components/archive/ZipEx.h"
#include "engine/BackupFilters.h"
#include "engine/EngineHost.h"
#include "engine/RestoreAhead.h"
#include "engine/RestoreOptions.h"
#include "engine/RunCounters.h"

namespace tkw {

class CTimedLines;
struct BackupTurn;
struct FileIdentity;
struct FileVerdict;
struct OriginalPlace;

// The engine: owns the open backup (a backup is loaded exactly when it holds an archive) and runs
// backup, load and restore on the calling thread, reaching windows only through the host. Every
// decision about a file becomes one log line.
class CBackupRestoreManager {
public:
    // Result codes of a run.
    static constexpr int kFinished = kRunFinished;
    static constexpr int kCancelled = kRunCancelled;
    static constexpr int kFailed = kRunFailed;

    // Room a backup volume must keep beyond each file's size: 150 MiB.
    static constexpr double kFreeSpaceReserve = 150.0 * 1024 * 1024;

    using FreeSpaceQuery = tkw::FreeSpaceQuery;
    using FolderSync = tkw::FolderSync;

    CBackupRestoreManager();
    ~CBackupRestoreManager();
    CBackupRestoreManager(const CBackupRestoreManager&) = delete;
    CBackupRestoreManager& operator=(const CBackupRestoreManager&) = delete;

    // The host must outlive the engine's operations; without one the engine asks nobody and shows
    // nothing.
    void SetHost(IEngineHost* host);
    IEngineHost& Host() { return *m_host; }
    // Replaces the query for a volume's free bytes (tests give exact boundaries).
    void SetFreeSpaceQuery(FreeSpaceQuery query);
    // Replaces how a restore syncs the folders it wrote to (tests watch or fail it).
    void SetFolderSync(FolderSync sync);
    using FileSystemSync = tkw::FileSystemSync;
    // Replaces how a restore puts the data of the new files on the disk (tests watch or fail it).
    void SetFileSystemSync(FileSystemSync sync);

    // Adds the selection to a new backup file (base path + ".tkw") or, when `append` is set and a
    // backup is open, to the open one.
    int RunBackup(const std::string& basePath, int storageType,
                  const std::vector<std::filesystem::path>& selection, BackupCounters& counters,
                  bool append);

    // Opens a backup file and lists its items into the loaded-backup tree. True when the caller
    // may go on (also for a backup without items, after which nothing is loaded).
    bool LoadBackupFile(const std::filesystem::path& path);
    void UnloadBackupFile();
    // The New backup command: unloads, and logs which file was unloaded.
    void NewBackup();

    // Writes the listed items of the loaded backup back to disk, to their own paths or below a
    // chosen folder, with the policy for files that exist. Result 0 (the end was reached),
    // 1 (cancelled) or 2 (no backup loaded).
    int RestoreItems(const std::vector<int>& indexes, RestoreCounters& counters,
                     const IRestoreOptions& options = CStoredRestoreOptions());
    bool IsBackupLoaded() const { return m_archive != nullptr; }
    // Why the last backup run could not create or open its backup file for writing, or the last
    // load could not open one; empty when it could. (A failed index write is reported at once.)
    const std::string& LastError() const { return m_lastError; }
    CZipEx* LoadedArchive() { return m_archive.get(); }

private:
    class Run;
    void OpenBackupTarget(Run& run, const std::string& basePath, int storageType, bool append);
    // `named`: the user ticked this folder itself, rather than the walk meeting it. `place`: the
    // folder as reached from the ticked folder.
    void BackupFolder(Run& run, const std::filesystem::path& folder, const OriginalPlace& place,
                      bool named);
    // `access` reaches the file at `path` (they differ for paths too long for the path calls);
    // `place` is where it is deleted from, when its original is to go.
    void BackupFile(Run& run, const std::filesystem::path& path,
                    const std::filesystem::path& access, const OriginalPlace& place);
    // The folder's own item, as a step of the walk.
    void QueueFolder(Run& run, const std::filesystem::path& folder, int folderFd);
    void StoreFolder(Run& run, const BackupTurn& turn);
    void Enqueue(Run& run, BackupTurn turn);
    void TakeTurn(Run& run, BackupTurn turn);
    void DoTurn(Run& run, BackupTurn turn);
    void TakeAllTurns(Run& run);
    // Tells the host how far the run is.
    void ShowFigures(Run& run);
    // The checks of a file that need neither the backup file nor the host.
    FileVerdict ExamineFile(const std::filesystem::path& path,
                            const std::filesystem::path& access) const;
    // All checks of a file at its turn, each refusal a line: the bytes it takes on its disk when
    // it is to be stored.
    std::optional<std::uint64_t> JudgeFile(Run& run, const std::filesystem::path& path,
                                           const FileVerdict& verdict);
    // Stores a file the checks accepted, packed ahead or read now, and does what follows.
    // `diskBytes`: what the file takes on its disk, judged against the free space.
    void StoreFile(Run& run, const BackupTurn& turn, std::uint64_t diskBytes,
                   std::optional<archive::PackedItem> packed);
    // Stores the file as another name of the file stored as `firstName`, when it still is that
    // file (`inode`); false when it is not and it is to be stored as a file of its own.
    bool StoreSecondName(Run& run, const BackupTurn& turn,
                         std::pair<std::uint64_t, std::uint64_t> inode,
                         const std::string& firstName);
    void FinishStoredFile(Run& run, const BackupTurn& turn, bool changed);
    void LeaveOut(BackupCounters& counters, const std::filesystem::path& path,
                  const std::string& reason);
    // A folder (or a named entry on a kernel file system) left out, as a step of the walk.
    void QueueLeaveOut(Run& run, const std::filesystem::path& path);
    void LogRepair();
    void ShowAddedItem(const std::filesystem::path& path);
    // Deletes the original of the item just stored, when it is still the file that was read.
    void DeleteOriginal(Run& run, const std::filesystem::path& path, const OriginalPlace& place,
                        int index, bool changed, const FileIdentity& identity);
    void LoadItems(CZipEx& archive);
    void LogLoadedInformation(CZipEx& archive);

    IEngineHost* m_host;
    std::unique_ptr<CZipEx> m_archive;
    CBackupFilters m_filters;
    FreeSpaceQuery m_freeSpace;
    FolderSync m_syncFolder;
    FileSystemSync m_syncFileSystem;
    std::string m_lastError;
};

}  // namespace tkw
