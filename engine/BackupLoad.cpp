// Loading a backup file into the engine, and unloading it.
#include "engine/BackupRestoreManager.h"
#include "engine/LoadRun.h"
#include "shell/logger/Logger.h"

namespace tkw {
namespace fs = std::filesystem;

bool CBackupRestoreManager::LoadBackupFile(const fs::path& path) {
    return LoadBackupFile(path, CZipEx::ItemFilter());
}

bool CBackupRestoreManager::LoadBackupFile(const fs::path& path, const CZipEx::ItemFilter& keep) {
    UnloadBackupFile();
    m_lastError.clear();
    CLoadRun run(*m_host);
    const int result = run.Run(path, keep ? &keep : nullptr);
    m_lastError = run.Failure().text;
    m_archive = run.TakeArchive();
    return result == kRunFinished;
}

void CBackupRestoreManager::UnloadBackupFile() {
    m_archive.reset();  // closing writes the index of an archive that was added to
    m_host->ResetTree();
    m_host->RedrawTree();
}

void CBackupRestoreManager::NewBackup() {
    const bool wasLoaded = IsBackupLoaded();
    const std::string name = wasLoaded ? m_archive->GetZipFileName().native() : std::string();
    UnloadBackupFile();
    if (wasLoaded) {
        WriteTimedLine(" Succeeded--Unload backup file " + name);
    }
}

}  // namespace tkw
