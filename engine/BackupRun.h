#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "components/archive/DataCompressor.h"
#include "components/archive/ItemGroup.h"
#include "components/archive/PackedItem.h"
#include "components/archive/ZipEx.h"
#include "engine/BackupFilters.h"
#include "engine/BackupTurns.h"
#include "engine/EngineHost.h"
#include "engine/ProgressFigures.h"
#include "engine/RunCounters.h"

namespace tkw {

class CBackupRestoreManager;
struct FileIdentity;
struct OriginalPlace;

// One backup: the selection turned into items of the open backup (made anew, or appended to),
// file by file; every decision a line. Every decision of a backup is made in this class
// (BackupRun.cpp). It lives for one run, and holds the run's counters, how far it is, the file in
// hand and the reason of every file that failed or was left out.
class CBackupRun {
public:
    // Files read ahead whole (up to CBackupTurns::kRawLimit) are stored in groups of up to this
    // many bytes: one record and one frame for many, which shrinks a backup of many small files
    // several times, and extracting one of them decodes no more than its group.
    static constexpr std::uint64_t kGroupBody = 256u << 10;
    // A group waits no longer than this once the run waits for the files ahead: its lines are
    // then shown.
    static constexpr std::chrono::seconds kGroupMaxWait{1};

    // The run adds to the engine's open backup, shows itself through the engine's host and judges
    // files by the engine's filters.
    explicit CBackupRun(CBackupRestoreManager& engine);
    ~CBackupRun();
    CBackupRun(const CBackupRun&) = delete;
    CBackupRun& operator=(const CBackupRun&) = delete;

    // Adds the selection to a new backup file (base path + ".tkw") or, when `append` is set and a
    // backup is open, to the open one. Result kRunFinished, kRunCancelled or kRunFailed (the
    // backup file was not created, or could not be written).
    int Run(const std::string& basePath, int storageType,
            const std::vector<std::filesystem::path>& selection, bool append);

    const BackupCounters& Counters() const { return m_counters; }
    // Files done and walked, and their bytes; the totals are known once the walk has ended.
    const ProgressFigures& Figures() const { return m_figures; }
    // The file whose turn was taken last.
    const std::string& CurrentItem() const { return m_currentItem; }
    // Every file not cleanly done (failed, left out, stored while it changed, or its original
    // kept), once each, with its reason, in the order of their lines: as many as the caption
    // counts.
    const std::vector<ItemFailure>& Failures() const { return m_failures; }
    // Why the backup file could not be created or written; empty when it could.
    const std::string& LastError() const { return m_lastError; }

private:
    void FindDeviceMounts();
    void OpenBackupTarget(const std::string& basePath, int storageType, bool append);
    // `named`: the user ticked this folder itself, rather than the walk meeting it. `place`: the
    // folder as reached from the ticked folder.
    void BackupFolder(const std::filesystem::path& folder, const OriginalPlace& place, bool named);
    // `access` reaches the file at `path` (they differ for paths too long for the path calls);
    // `place` is where it is deleted from, when its original is to go.
    void BackupFile(const std::filesystem::path& path, const std::filesystem::path& access,
                    const OriginalPlace& place);
    // The folder's own item, as a step of the walk.
    void QueueFolder(const std::filesystem::path& folder, int folderFd);
    void StoreFolder(const BackupTurn& turn);
    void Enqueue(BackupTurn turn);
    void TakeTurn(BackupTurn turn);
    void DoTurn(BackupTurn turn);
    void TakeAllTurns();
    // Tells the host how far the run is.
    void ShowFigures();
    // The checks of a file that need neither the backup file nor the host.
    FileVerdict ExamineFile(const std::filesystem::path& path,
                            const std::filesystem::path& access) const;
    // All checks of a file at its turn, each refusal a line: the bytes it takes on its disk when
    // it is to be stored.
    std::optional<std::uint64_t> JudgeFile(const std::filesystem::path& path,
                                           const FileVerdict& verdict);
    // Stores a file the checks accepted, packed ahead or read now, and does what follows; a small
    // one read whole goes into the group of small files when `mayGroup`. `diskBytes`: what the
    // file takes on its disk, judged against the free space.
    void StoreFile(const BackupTurn& turn, std::uint64_t diskBytes,
                   std::optional<archive::PackedItem> packed, bool mayGroup);
    // Whether the packed file can be stored in the group: read whole, unchanged meanwhile, with
    // nothing beyond its metadata.
    static bool Groupable(const archive::PackedItem& packed);
    // Adds the file to the group of small files; its line and what follows wait for FlushGroup.
    void AddToGroup(const BackupTurn& turn, archive::PackedItem packed);
    struct GroupedFile;
    // Adds the item to the group: from now on, until the group is stored, the lines of the run wait
    // in their order.
    void JoinGroup(const archive::ItemInfo& item, std::string_view bytes, GroupedFile file);
    // Stores the group of small files, if any, as one record, then gives each of its files what
    // follows a stored file. Done before anything else is stored and when the run ends.
    void FlushGroup();
    // The same once the run stopped (cancelled, or failed): what was read is stored if it can be.
    void FlushGroupAfterStop();
    // Stores the file as another name of the file stored as `firstName`, when it still is that
    // file (`inode`); false when it is not and it is to be stored as a file of its own.
    bool StoreSecondName(const BackupTurn& turn, std::pair<std::uint64_t, std::uint64_t> inode,
                         const std::string& firstName);
    // What follows the item `index` of the file at `path`: its node, its line, and the deletion of
    // its original when asked (`identity`: the file as it was read).
    void FinishStoredFile(const std::filesystem::path& path, const OriginalPlace& place,
                          bool changed, int index, const FileIdentity& identity);
    // Leaves a file out against the user's wish; its line says " because <why>!".
    void LeaveOut(BackupCounters& counters, const std::filesystem::path& path, const Error& why);
    // A folder (or a named entry on a kernel file system) left out, as a step of the walk; `code`
    // is the system's error number, 0 when no call failed.
    void QueueLeaveOut(const std::filesystem::path& path, int code);
    // A file that could not be stored: its line and its failure, with the archive's reason.
    void FailStoring(const std::string& text, const char* kind);
    void LogRepair();
    // Takes the oldest turn, showing the lines so far first when it must wait for it.
    void TakeNextTurn();
    // Writes the lines the run has gathered (see CLineBatch).
    void FlushLines();
    // Whether a file that takes `diskBytes` on its disk leaves the reserve free where the backup
    // file is.
    bool HasRoomFor(std::uint64_t diskBytes);
    void ShowAddedItem(const std::filesystem::path& path, int index);
    // Deletes the original of the item just stored, when it is still the file that was read.
    void DeleteOriginal(const std::filesystem::path& path, const OriginalPlace& place, int index,
                        bool changed, const FileIdentity& identity);

    CBackupRestoreManager& m_engine;
    IEngineHost* m_host;
    std::unique_ptr<CZipEx>& m_archive;  // the engine's open backup
    const CBackupFilters& m_filters;
    FreeSpaceQuery m_freeSpace;
    double m_spaceLeft = 0;  // by the last answer of m_freeSpace, less what was stored since
    int m_spaceAnswerUses = 0;
    std::string m_lastError;
    std::string m_currentItem;
    std::vector<ItemFailure> m_failures;
    BackupCounters m_counters;
    std::optional<CBackupTurns> m_ahead;  // from the moment the backup file is open
    bool m_turnFailed = false;            // a turn threw: the turns after it are not taken
    std::set<std::filesystem::path> m_pseudoMounts;  // devtmpfs mounts
    bool m_progressOpen = false;
    CLineBatch* m_lines = nullptr;   // while the run stores files
    std::string m_backupFile;        // named in the line of a backup file that could not be created
    int m_itemsAtStart = 0;          // items the backup file held before this run
    bool m_deleteOriginals = false;  // as the options said when the run started
    // Files done and walked, and their bytes: the totals are known once the walk has ended. The
    // bytes of the files walked are added by the workers as they look at them.
    ProgressFigures m_figures;
    std::atomic<std::uint64_t> m_bytesSeen{0};
    std::uint64_t m_turnBytes = 0;  // of the file whose turn is being taken
    // The files with more than one name stored in this run (device, inode): the name stored.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> m_firstNames;
    // The small files (and folders) read whole and gathered into one record (a group); their
    // lines, nodes and deletions wait until the group is in the backup file, so a line is never
    // written for a file a kill could still lose.
    struct GroupedFile {
        std::filesystem::path path;
        OriginalPlace place;
        FileIdentity identity;
        bool folder = false;                          // a folder's own item: no line, no deletion
        std::vector<CLineCapture::Line> linesBefore;  // of the turns between it and the one before
    };
    archive::GroupBuilder m_group{kGroupBody};
    std::vector<GroupedFile> m_grouped;
    std::unordered_set<std::string> m_groupedNames;
    std::unique_ptr<archive::DataCompressor> m_groupCompressor;
    std::unique_ptr<CLineCapture> m_groupLines;  // while a group waits
    std::chrono::steady_clock::time_point m_groupStarted;
};

}  // namespace tkw
