#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "engine/BackupRestoreManager.h"
#include "engine/BackupTarget.h"

namespace tkw {

// How every backup starts, from the window and from the command-line tool: the target (by default
// from the settings), the host's answer for a backup file that exists (append, overwrite, or a new
// location), the run, and the status. `selection` reads the ticked items again and `target` the
// target each time the launch starts over.
// Returns the run's result, or nothing when the launch was abandoned before the run (the
// engine's LastError then says why, when a backup file to append to could not be loaded).
std::optional<int> LaunchBackup(
    CBackupRestoreManager& engine,
    const std::function<std::vector<std::filesystem::path>()>& selection, BackupCounters& counters,
    const std::function<BackupTarget()>& target = StoredBackupTarget);

// Deletes a backup file for the prompt's Overwrite answer, with its log line. A file another
// program holds (another Tarnwick writing it) is not deleted.
void OverwriteBackupFile(CBackupRestoreManager& engine, const std::filesystem::path& backupFile);

}  // namespace tkw
