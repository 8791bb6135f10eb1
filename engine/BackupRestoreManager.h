#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/archive/ZipEx.h"
#include "engine/BackupFilters.h"
#include "engine/EngineHost.h"
#include "engine/RestoreOptions.h"
#include "engine/RunCounters.h"

namespace tkw {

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
    // The same for a run over a few of its items, without a tree: of an intact index only the
    // items `keep` accepts are held (see CZipEx::Open with a filter).
    bool LoadBackupFile(const std::filesystem::path& path, const CZipEx::ItemFilter& keep);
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
    // A backup run makes or reopens the backup file it adds to, which then stays open here.
    friend class CBackupRun;

    IEngineHost* m_host;
    std::unique_ptr<CZipEx> m_archive;
    CBackupFilters m_filters;
    FreeSpaceQuery m_freeSpace;
    FolderSync m_syncFolder;
    FileSystemSync m_syncFileSystem;
    std::string m_lastError;
};

}  // namespace tkw
