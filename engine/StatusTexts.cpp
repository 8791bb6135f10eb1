/*
 * Builds the captions and texts of the backup and restore status dialogs from a run's result code
 * and counters, and the refusal shown when a restore cannot start. Captions switch on the
 * manager's result codes, and a finished run that left work undone gets a "finished with N files
 * failed" caption in place of the success one. Body texts put one line per counter, and LineIfAny
 * adds the optional lines only for counts above zero.
 */
#include "engine/StatusTexts.h"

#include <algorithm>

#include "components/utils/StringUtils.h"

namespace tkw {

namespace {

// "1 file failed!", "3 files failed!".
std::string FilesFailed(std::uint64_t count) {
    return Int64ToString(static_cast<std::int64_t>(count)) + (count == 1 ? " file" : " files") +
           " failed!";
}

// "\n<count><what>", or nothing for a count of 0.
std::string LineIfAny(std::uint64_t count, const char* what) {
    return count == 0 ? std::string()
                      : "\n" + Int64ToString(static_cast<std::int64_t>(count)) + what;
}

}  // namespace

std::string BackupStatusCaption(int result, const BackupCounters& counters) {
    switch (result) {
        case CBackupRestoreManager::kFinished:
            // NotDone subtracts the kept-because-changed originals once, e.g. failed 2, changed 1,
            // notDeleted 1, notDeletedChanged 1 gives 3, so "Backup finished with 3 files
            // failed!".
            return counters.LeftWorkUndone()
                       ? "Backup finished with " + FilesFailed(counters.NotDone())
                       : "Backup succeeded!";
        case CBackupRestoreManager::kCancelled:
            return "Backup was cancelled!";
        // Backup has no case for a failed run, so that result and any other gets the neutral
        // caption.
        default:
            return "Backup Status";
    }
}

std::string BackupStatusText(const BackupCounters& counters) {
    // Originals kept against the user's wish are said only when there are any.
    const std::string kept =
        counters.notDeleted == 0 ? "" : UintToString(counters.notDeleted) + " not deleted\n";
    // "skipped " ends in a blank before any optional line, e.g. leftOut 2 gives "skipped \n2 of
    // them could not be read or stored".
    return UintToString(counters.added) + " items were added to the backup\n" +
           UintToString(counters.deleted) + " deleted\n" + kept + UintToString(counters.skipped) +
           " skipped " + LineIfAny(counters.leftOut, " of them could not be read or stored") +
           LineIfAny(counters.changed, " stored while they changed") +
           LineIfAny(counters.failed, " failed");
}

std::string RestoreStatusCaption(int result, const RestoreCounters& counters) {
    // Summed in 64 bits so two 32-bit counts cannot overflow; files skipped by the user's policy
    // are not counted.
    const std::int64_t notDone = std::int64_t{counters.failed} + counters.leftOut;
    switch (result) {
        case CBackupRestoreManager::kFinished:
            return notDone > 0
                       ? "Restore finished with " + FilesFailed(static_cast<std::uint64_t>(notDone))
                       : "Restore succeeded!";
        case CBackupRestoreManager::kCancelled:
            return "Restore was canceled!";
        case CBackupRestoreManager::kFailed:
            return "Restore failed!";
        default:
            return "Restore Status";
    }
}

std::string RestoreStatusText(const RestoreCounters& counters) {
    return IntToString(counters.overwritten) + " overwritten files\n" +
           IntToString(counters.skipped) + " skipped files\n" + IntToString(counters.succeeded) +
           " succeeded files\n" + IntToString(counters.failed) + " failed files" +
           LineIfAny(static_cast<std::uint64_t>(std::max(counters.leftOut, 0)),
                     " of the skipped could not be written");
}

std::optional<RestoreRefusal> CheckRestoreCanStart(bool backupLoaded, bool anythingTicked) {
    // The backup check comes first, so with neither condition met only the load message, without
    // an icon, is shown.
    if (!backupLoaded) {
        return RestoreRefusal{"Before restore files you must load a backup file!",
                              IEngineHost::Icon::None};
    }
    if (!anythingTicked) {
        return RestoreRefusal{"You must select the files and folders before running restore",
                              IEngineHost::Icon::Information};
    }
    return std::nullopt;
}

}  // namespace tkw
