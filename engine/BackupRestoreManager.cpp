/*
 * Builds the engine around a headless host and default services for free space, folder sync and
 * file-system sync; each setter falls back to its default when given nothing. RunBackup and
 * RestoreItems reset the counters and the last error, build one run object, let it work, then copy
 * its counters and error back. A run that fails while being built is reported and ends as kFailed.
 */
#include "engine/BackupRestoreManager.h"

#include <fcntl.h>
#include <unistd.h>

#include "components/utils/UniqueFd.h"
#include "components/utils/Volumes.h"
#include "engine/BackupRun.h"
#include "engine/HeadlessHost.h"
#include "engine/OperationEdge.h"
#include "engine/RestoreRun.h"
#include "shell/logger/Logger.h"

namespace tkw {

namespace {

IEngineHost& HeadlessHostInstance() {
    // One function-local instance, shared by every engine and made on first use.
    static CHeadlessHost host;
    return host;
}

bool SyncFolder(const std::filesystem::path& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Syncing the folder makes the entries just written in it persist.
    return fd.Valid() && ::fsync(fd.Get()) == 0;
}

bool SyncFileSystem(int fd, const std::filesystem::path& /*folder*/) {
    // syncfs flushes the whole file system that holds `fd`; the folder is not used.
    return ::syncfs(fd) == 0;
}

}  // namespace

CBackupRestoreManager::CBackupRestoreManager()
    : m_host(&HeadlessHostInstance()),
      m_freeSpace(MyGetDiskFreeSpaceExHelper),
      m_syncFolder(SyncFolder),
      m_syncFileSystem(SyncFileSystem) {}

CBackupRestoreManager::~CBackupRestoreManager() = default;

void CBackupRestoreManager::SetHost(IEngineHost* host) {
    // A null host brings the headless one back, so m_host is never null.
    m_host = host != nullptr ? host : &HeadlessHostInstance();
}

void CBackupRestoreManager::SetFreeSpaceQuery(FreeSpaceQuery query) {
    m_freeSpace = query ? std::move(query) : FreeSpaceQuery(MyGetDiskFreeSpaceExHelper);
}

void CBackupRestoreManager::SetFolderSync(FolderSync sync) {
    m_syncFolder = sync ? std::move(sync) : FolderSync(SyncFolder);
}

void CBackupRestoreManager::SetFileSystemSync(FileSystemSync sync) {
    m_syncFileSystem = sync ? std::move(sync) : FileSystemSync(SyncFileSystem);
}

int CBackupRestoreManager::RunBackup(const std::string& basePath, int storageType,
                                     const std::vector<std::filesystem::path>& selection,
                                     BackupCounters& counters, bool append) {
    counters = {};
    m_lastError.clear();
    std::optional<CBackupRun> run;
    try {
        // Only building the run is guarded here: a failure while building it is reported and
        // returns kFailed.
        run.emplace(*this);
    } catch (...) {
        m_lastError = ReportOperationFailure("Backup");
        return kFailed;
    }
    const int result = run->Run(basePath, storageType, selection, append);
    counters = run->Counters();
    m_lastError = run->LastError();
    return result;
}

int CBackupRestoreManager::RestoreItems(const std::vector<int>& indexes, RestoreCounters& counters,
                                        const IRestoreOptions& options) {
    counters = {};
    m_lastError.clear();
    // With no archive loaded, the failure is logged, and the log is synced as the scope ends.
    if (!m_archive) {
        const CLogSyncAtEnd logSync;
        WriteTimedLine(" Restore failed!");
        return kFailed;
    }
    std::optional<CRestoreRun> run;
    try {
        run.emplace(
            CRestoreRun::Services{*m_archive, *m_host, m_freeSpace, m_syncFolder, m_syncFileSystem},
            options);
    } catch (...) {
        m_lastError = ReportOperationFailure("Restore");
        return kFailed;
    }
    const int result = run->Run(indexes);
    counters = run->Counters();
    m_lastError = run->LastError();
    return result;
}

}  // namespace tkw
