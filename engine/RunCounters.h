#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "components/utils/Error.h"

namespace tkw {

// Result codes of a run.
inline constexpr int kRunFinished = 0;   // the end was reached, whatever the counters say
inline constexpr int kRunCancelled = 1;  // the user cancelled
inline constexpr int kRunFailed = 2;     // the run could not start, or could not finish its work

// What a restore run did, item by item.
struct RestoreCounters {
    std::int32_t overwritten = 0;
    std::int32_t skipped = 0;
    std::int32_t succeeded = 0;
    std::int32_t failed = 0;
    // Of the skipped, those left out against the user's wish (the target cannot be written, or
    // there was no room), as opposed to the policy for existing files the user chose.
    std::int32_t leftOut = 0;
};

// What a backup run did, file by file.
struct BackupCounters {
    std::uint32_t added = 0;
    std::uint32_t skipped = 0;
    std::uint32_t failed = 0;
    std::uint32_t deleted = 0;
    // Of the skipped, those left out against the user's wish (they could not be read, or there
    // was no room), as opposed to the filters and duplicates the user asked for.
    std::uint32_t leftOut = 0;
    // Of the added, those that changed each time they were read: stored as last read, which may
    // never have been their content, so not cleanly done.
    std::uint32_t changed = 0;
    // Originals that were to be deleted after their backup and were kept, each with a line that
    // says why: work asked for and not done.
    std::uint32_t notDeleted = 0;
    // Of those, the ones kept because they changed, counted once among the files not done.
    std::uint32_t notDeletedChanged = 0;

    // Whether files asked for were not stored, or originals not deleted: the run did not do all
    // it was asked.
    bool LeftWorkUndone() const { return NotDone() > 0; }
    // The files not cleanly done: failed, left out, stored while changing, or not deleted.
    std::uint64_t NotDone() const {
        return std::uint64_t{failed} + leftOut + changed + notDeleted - notDeletedChanged;
    }
};

// An item a run could not do as asked, and why: the error its line tells of.
struct ItemFailure {
    std::string item;
    Error error;
};

// What the engine lends each run: how it asks for free space and puts what it wrote on the disk.
// Tests replace them to give exact boundaries, or to watch or fail the syncs.
using FreeSpaceQuery = std::function<std::uint64_t(const std::filesystem::path&)>;
// Puts a folder's entries on the disk; false, with errno set, when it cannot.
using FolderSync = std::function<bool(const std::filesystem::path&)>;
// Puts a whole file system on the disk through `fd`, a folder on it opened before the run wrote
// there; false, with errno set, when it cannot.
using FileSystemSync = std::function<bool(int fd, const std::filesystem::path& folder)>;

}  // namespace tkw
