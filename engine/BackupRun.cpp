// The backup run: the selection becomes items of the open backup, file by file, each decision a
// log line.
#include "engine/BackupRun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <map>
#include <optional>
#include <thread>

#include "components/archive/ItemSource.h"
#include "components/utils/FolderEntries.h"
#include "components/utils/LocalTime.h"
#include "components/utils/ReportError.h"
#include "components/utils/StringUtils.h"
#include "components/utils/UniqueFd.h"
#include "components/utils/Volumes.h"
#include "engine/Abandon.h"
#include "engine/BackupRestoreManager.h"
#include "engine/BackupTarget.h"
#include "engine/BackupTurns.h"
#include "engine/ExclusiveOpen.h"
#include "engine/OperationEdge.h"
#include "engine/OriginalDeletion.h"
#include "shell/logger/Logger.h"
#include "shell/profile/ProfileKeys.h"

namespace tkw {
namespace fs = std::filesystem;
namespace {

constexpr int kFinished = kRunFinished;
constexpr int kCancelled = kRunCancelled;
constexpr int kFailed = kRunFailed;
constexpr double kFreeSpaceReserve = CBackupRestoreManager::kFreeSpaceReserve;

// Kernel file systems hold no files worth keeping, and some never end (/proc/kcore, say). They
// are recognised by the type of the open folder (IsOnPseudoFileSystem); devtmpfs shares its type
// with tmpfs and is known by its mount point instead.
bool IsDeviceFileSystem(const std::string& type) {
    return type == "devtmpfs";
}

bool IsRealDirectory(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool LiesOnPseudoFileSystem(const fs::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return fd.Valid() && IsOnPseudoFileSystem(fd.Get());
}

// Whether a folder's entries can have paths too long for the ordinary path calls.
bool EntriesNeedDescriptor(const fs::path& folder) {
    return folder.native().size() + 1 + NAME_MAX >= PATH_MAX;
}

// What a file takes on its disk: its blocks, but never more than its size (a small file's last
// block is not all its own to store).
std::uint64_t DiskBytes(const struct stat& status) {
    const auto blocks = static_cast<std::uint64_t>(status.st_blocks) * 512;
    return std::min(blocks, static_cast<std::uint64_t>(status.st_size));
}

// Whether the newest item named `name` is a folder (`folder`) or a file (not `folder`): a path that
// was a file in an earlier run and is a folder now (or the other way) is stored again as what it
// is.
bool IsStoredAs(const CZipEx& archive, const std::string& name, bool folder) {
    const auto item = archive.GetItemInfo(archive.FindZipItem(name));
    return item.has_value() && archive::NamesAnItem(item->kind) &&
           (item->kind == archive::ItemKind::Folder) == folder;
}

// A ticked file is deleted through the folder that holds it, as the user named that folder.
OriginalPlace TickedFilePlace(const fs::path& file) {
    return {file.parent_path(), file.filename(), true};
}

// Why an original was kept, as its line ends.
std::string KeptReason(COriginalDeletion::Outcome outcome) {
    using Outcome = COriginalDeletion::Outcome;
    switch (outcome) {
        case Outcome::kGone:
            return "The file not exists.";
        case Outcome::kReplaced:
            return "The file was replaced or moved after it was read; it is kept.";
        case Outcome::kChanged:
            return "The file was changed while or after it was read; it is kept.";
        case Outcome::kLinkOnWay:
            return "A folder on its way was replaced by a symbolic link; nothing is deleted "
                   "through it.";
        default:
            return "The file might be used in other application !";
    }
}

// Why a file that was there could not be opened to be read.
Error WhyCannotOpen(int code) {
    if (code == EWOULDBLOCK || code == EAGAIN) {
        return {code, "the file is in use by another program"};
    }
    if (code == EACCES || code == EPERM) {
        return {code, "the file cannot be read: permission denied"};
    }
    return {code, "the file cannot be read: " + SystemErrorText(code)};
}

// A file or folder whose name was found but which could not be looked at, and the system's reason
// when a call failed.
Error CannotBeAccessed(int code) {
    return {code, code == 0 ? std::string("the file cannot be accessed")
                            : "the file cannot be accessed: " + SystemErrorText(code)};
}

// The free space asked once serves this many files, less what each may take: asking costs a
// system call per file otherwise. A file is refused for want of room only by a fresh answer.
constexpr int kFilesPerFreeSpaceAnswer = 256;

// What a file that takes `diskBytes` on its disk may take in the backup file at most: data that
// does not compress grows by zstd's bound, and its record adds a header, a name and a trailer.
std::uint64_t StoredBytesAtMost(std::uint64_t diskBytes) {
    return diskBytes + diskBytes / 128 + (64u << 10);
}

// A file that changes while it is read is read this often before it is kept as last read.
constexpr int kReadingsOfChangingFile = 3;

// How often a file with several names is tried when it is found locked, and the wait between.
constexpr int kOpenAttemptsOfManyNamedFile = 20;
constexpr auto kOpenRetryWait = std::chrono::milliseconds(1);

}  // namespace

CBackupRun::CBackupRun(CBackupRestoreManager& engine)
    : m_engine(engine),
      m_host(engine.m_host),
      m_archive(engine.m_archive),
      m_filters(engine.m_filters),
      m_freeSpace(engine.m_freeSpace) {}

CBackupRun::~CBackupRun() = default;

void CBackupRun::FindDeviceMounts() {
    for (const MountEntry& mount : ReadMountTable()) {
        if (IsDeviceFileSystem(mount.fileSystemType)) {
            m_pseudoMounts.insert(mount.mountPoint.lexically_normal());
        }
    }
}

int CBackupRun::Run(const std::string& basePath, int storageType,
                    const std::vector<fs::path>& selection, bool append) {
    const CLogSyncAtEnd logSync;
    int result = kFinished;
    try {
        WriteTimedLine(" Backup started ...");
        FindDeviceMounts();
        if (GetProfileInt(profile::kBackupPromptDontShowAgain) == 0 &&
            !m_host->ShowBackupPrompt()) {
            throw CAbandon{kAbandonCancelled};
        }
        m_host->OpenProgress("Running backup ...", IEngineHost::kProgressBackup);
        m_progressOpen = true;
        if (!(append && m_archive)) {
            OpenBackupTarget(basePath, storageType, append);
        }
        if (!m_archive->IsWritable()) {
            // Readable for a restore, but nothing can be added to it.
            m_backupFile = m_archive->GetZipFileName().native();
            m_lastError = m_backupFile + " can be read but not written";
            throw CAbandon{kAbandonNotCreated};
        }
        m_itemsAtStart = m_archive->GetNrOfFiles();
        m_deleteOriginals = GetProfileInt(profile::kDeleteOriginalFilesAfterBackup) != 0;
        m_archive->SetCancelCheck([this] { return m_host->HasUserCancelled(); });
        // The lines of the files stored one after another go to the log together.
        CLineBatch lines;
        m_lines = &lines;
        const struct Forget {
            CLineBatch*& lines;
            ~Forget() { lines = nullptr; }
        } forget{m_lines};
        m_ahead.emplace(CWorkerPool::DefaultThreads(),
                        [this](const fs::path& path, const fs::path& access) {
                            FileVerdict verdict = ExamineFile(path, access);
                            m_bytesSeen += verdict.size;
                            return verdict;
                        });
        try {
            for (const fs::path& entry : selection) {
                if (IsRealDirectory(entry)) {
                    BackupFolder(entry, OriginalPlace{entry, {}, false}, true);
                } else if (LiesOnPseudoFileSystem(entry)) {
                    QueueLeaveOut(entry, 0);
                } else {
                    BackupFile(entry, entry, TickedFilePlace(entry));
                }
            }
        } catch (const CAbandon&) {
            throw;
        } catch (...) {
            // The walk failed at a file: the files judged before it still take their turns, as
            // they would have, had they not been read ahead. A turn that failed stops the run.
            if (!m_turnFailed) {
                TakeAllTurns();
            }
            throw;
        }
        m_figures.totalsKnown = true;  // the walk has counted everything
        TakeAllTurns();
        FlushGroup();
        ShowFigures();
        WriteTimedLine(" Backup finished!");
    } catch (const CAbandon& abandon) {
        if (abandon.code == kAbandonNotCreated) {
            WriteTimedLine(" Failed to create backup file " + m_backupFile + " !");
            result = kFailed;
        } else {
            FlushGroupAfterStop();  // the files whose turns were taken are stored and said
            WriteTimedLine(" Backup was cancelled!");
            result = kCancelled;
        }
    } catch (...) {
        m_lastError = ReportOperationFailure("Backup");
        result = kFailed;
        FlushGroupAfterStop();
    }
    // Steps walked but not taken are dropped unseen: the log, the tree and the counters tell only
    // what was done.
    m_ahead.reset();
    // Whatever the outcome, what was added is indexed and on the disk when the run ends.
    if (m_archive) {
        m_archive->SetCancelCheck({});
        if (m_archive->Flush() == 0) {
            // What was added is not safely in the backup file: the run failed, whatever it logged.
            m_lastError = m_archive->GetLastError();
            WriteTimedLine(" Failed--The backup file could not be written: " + m_lastError + "!");
            ReportError("Cannot write the backup file: " + m_lastError, 0);
            result = kFailed;
        }
    }
    if (m_progressOpen) {
        m_host->CloseProgress();
    }
    return result;
}

void CBackupRun::OpenBackupTarget(const std::string& basePath, int storageType, bool append) {
    if (storageType != 0) {
        m_backupFile = storageType == 1 ? basePath + ".iso" : basePath;
        m_lastError = "only .tkw backup files can be written";
        throw CAbandon{kAbandonNotCreated};
    }
    m_engine.UnloadBackupFile();
    m_backupFile = basePath + ".tkw";

    auto archive = std::make_unique<CZipEx>();
    // Appending to a file that holds no items (and so was not kept loaded) opens it again; a new
    // backup file is never made over an existing one.
    struct stat status {};
    const bool reuse = append && ::stat(m_backupFile.c_str(), &status) == 0;
    const fs::path folder = fs::path(m_backupFile).parent_path();
    if (!reuse && !MakeBackupFolder(folder)) {
        m_lastError = "cannot make the folder " + folder.native() + ": " + SystemErrorText(errno);
        throw CAbandon{kAbandonNotCreated};
    }
    if ((reuse ? archive->Open(m_backupFile) : archive->CreateZip(m_backupFile)) == 0) {
        // Nothing stays loaded: an archive that is not open would count as a loaded one.
        m_lastError = archive->GetLastError();
        throw CAbandon{kAbandonNotCreated};
    }
    m_archive = std::move(archive);
}

void CBackupRun::LeaveOut(BackupCounters& counters, const fs::path& path, const Error& why) {
    const std::string& text = path.native();
    m_host->SetProgressLine("Skipping file " + text + " ...");
    WriteTimedLine(" Skipped--File " + INTRE_GHILIMELE(text) + " because " + why.text + "!");
    ++counters.skipped;
    ++counters.leftOut;
    if (&counters == &m_counters) {  // else counted at the step's turn
        m_failures.push_back({text, why});
    }
}

void CBackupRun::QueueLeaveOut(const fs::path& path, int code) {
    BackupTurn turn;
    turn.path = path;
    turn.leftOutError = CannotBeAccessed(code);
    BackupCounters counted;
    {
        CLineCapture capture;
        LeaveOut(counted, path, turn.leftOutError);
        turn.lines = capture.Take();
    }
    turn.skipped = counted.skipped;
    turn.leftOut = counted.leftOut;
    Enqueue(std::move(turn));
}

void CBackupRun::FailStoring(const std::string& text, const char* kind) {
    const Error why = m_archive->LastFailure();
    WriteTimedLine(std::string(" Failed--") + kind + " " + INTRE_GHILIMELE(text) + ": " + why.text);
    ++m_counters.failed;
    m_failures.push_back({text, why});
}

void CBackupRun::Enqueue(BackupTurn turn) {
    m_ahead->Push(std::move(turn));
    // The walk stays as far ahead as it may: the workers then always have files to check and
    // pack, while this thread takes one turn for each step it walks.
    if (m_ahead->Full()) {
        TakeNextTurn();
    }
}

void CBackupRun::BackupFolder(const fs::path& folder, const OriginalPlace& place, bool named) {
    UniqueFd fd = OpenFolder(folder);
    if (!fd.Valid()) {
        return QueueLeaveOut(folder, errno);
    }
    if (IsOnPseudoFileSystem(fd.Get()) || m_pseudoMounts.count(folder.lexically_normal()) != 0) {
        // The walk passes such folders by; one the user named is reported as left out.
        if (named) {
            QueueLeaveOut(folder, 0);
        }
        return;
    }
    // The folder itself is an item, stored before what it holds (an empty one too), so that a
    // restore gives back its owner, mode and time: as the walk opened it, whatever its path's
    // length.
    QueueFolder(folder, fd.Get());
    // The entries are taken in the order the file system gives them; sub-folders are walked
    // first, depth first, then the folder's own files.
    const auto entries = ReadFolderEntries(fd.Get());
    if (!entries) {
        return QueueLeaveOut(folder, errno);
    }
    fd.Reset();  // one descriptor at a time, however deep the walk goes
    std::vector<std::string> files;
    const auto below = [&place](const std::string& name) {
        return OriginalPlace{place.root, place.below / name, place.rootMayBeLink};
    };
    for (const FolderEntry& entry : *entries) {
        if (entry.isFolder) {
            BackupFolder(folder / entry.name, below(entry.name), false);
        } else {
            files.push_back(entry.name);
        }
    }
    // Paths too long for the ordinary calls are reached through the open folder instead.
    const bool throughDescriptor = EntriesNeedDescriptor(folder) && !files.empty();
    if (throughDescriptor) {
        fd = OpenFolder(folder);
    }
    for (const std::string& name : files) {
        const fs::path path = folder / name;
        BackupFile(path, throughDescriptor ? PathThroughDescriptor(fd.Get(), name) : path,
                   below(name));
    }
    // Files reached through the open folder are done with before it is closed: its number may be
    // given to another folder.
    if (throughDescriptor) {
        TakeAllTurns();
    }
}

void CBackupRun::QueueFolder(const fs::path& folder, int folderFd) {
    BackupTurn turn;
    turn.isFolder = true;
    turn.path = folder;
    if (::fstat(folderFd, &turn.folderStatus) != 0) {
        return QueueLeaveOut(folder, errno);
    }
    turn.folderAttributes = archive::ReadAttributes(folderFd);
    Enqueue(std::move(turn));
}

void CBackupRun::BackupFile(const fs::path& path, const fs::path& access,
                            const OriginalPlace& place) {
    ++m_figures.filesTotal;
    BackupTurn turn;
    turn.isFile = true;
    turn.path = path;
    turn.access = access;
    turn.place = place;
    if (m_ahead->IsWaiting(path.native())) {
        turn.judgeAtTurn = true;
    } else {
        m_ahead->Judge(turn);
    }
    Enqueue(std::move(turn));
}

void CBackupRun::TakeAllTurns() {
    while (!m_ahead->Empty()) {
        TakeNextTurn();
    }
}

void CBackupRun::TakeNextTurn() {
    if (!m_ahead->FrontReady()) {
        // The lines so far are shown while the workers catch up, those of a group once it is no
        // longer young.
        if (!m_group.Empty() &&
            std::chrono::steady_clock::now() - m_groupStarted >= kGroupMaxWait) {
            FlushGroup();
        }
        FlushLines();
    }
    TakeTurn(m_ahead->Take());
}

void CBackupRun::FlushLines() {
    if (m_lines != nullptr) {
        m_lines->Flush();
    }
}

void CBackupRun::TakeTurn(BackupTurn turn) {
    m_turnFailed = true;  // until the turn is done
    const bool file = turn.isFile;
    m_turnBytes = 0;
    DoTurn(std::move(turn));
    m_turnFailed = false;
    if (file) {
        ++m_figures.filesDone;
        m_figures.bytesDone += m_turnBytes;
        ShowFigures();
    }
}

void CBackupRun::ShowFigures() {
    ProgressFigures& figures = m_figures;
    figures.bytesTotal = std::max(m_bytesSeen.load(), figures.bytesDone);
    m_host->SetProgressFigures(figures);
}

void CBackupRun::DoTurn(BackupTurn turn) {
    m_currentItem = turn.path.native();
    if (turn.isFolder) {
        return StoreFolder(turn);
    }
    if (!turn.isFile) {
        CLineCapture::Release(turn.lines);
        m_counters.skipped += turn.skipped;
        m_counters.leftOut += turn.leftOut;
        if (turn.leftOut > 0) {
            m_failures.push_back({turn.path.native(), turn.leftOutError});
        }
        return;
    }
    if (m_host->HasUserCancelled()) {
        throw CAbandon{kAbandonCancelled};
    }
    if (m_groupedNames.count(turn.path.native()) != 0) {
        FlushGroup();  // named again: judged once its first copy is stored (and maybe deleted)
    }
    FileVerdict verdict =
        turn.judgeAtTurn ? ExamineFile(turn.path, turn.access) : CBackupTurns::Verdict(turn);
    m_turnBytes = verdict.size;
    if (turn.judgeAtTurn) {
        m_bytesSeen += verdict.size;
    }
    verdict.opened = {};  // stored from its path at its turn
    // A small file read whole and unchanged joins the group of small files; a file with more
    // than one name is stored on its own, for its next names to link to.
    const bool mayGroup =
        !verdict.manyNames && verdict.packed.has_value() && Groupable(*verdict.packed);
    struct Held {
        CBackupTurns& turns;
        const FileVerdict& verdict;
        ~Held() { turns.Release(verdict); }
    } held{*m_ahead, verdict};
    const auto diskBytes = JudgeFile(turn.path, verdict);
    if (!diskBytes) {
        return;
    }
    // A file with more than one name is stored once: its next names are links to its item.
    const std::pair<std::uint64_t, std::uint64_t> inode{verdict.device, verdict.inode};
    if (verdict.manyNames) {
        const auto first = m_firstNames.find(inode);
        if (first != m_firstNames.end() && StoreSecondName(turn, inode, first->second)) {
            return;
        }
    }
    const int itemsBefore = m_archive->GetNrOfFiles();
    StoreFile(turn, *diskBytes, std::move(verdict.packed), mayGroup);
    // The file's own item is the last one (its attributes, if any, come before it).
    if (verdict.manyNames && m_archive->GetNrOfFiles() > itemsBefore &&
        m_archive->GetItemKind(m_archive->GetNrOfFiles() - 1) == archive::ItemKind::RegularFile) {
        const FileIdentity& stored = m_archive->LastItemIdentity();
        m_firstNames.emplace(std::pair{stored.device, stored.inode}, turn.path.native());
    }
}

bool CBackupRun::StoreSecondName(const BackupTurn& turn,
                                 std::pair<std::uint64_t, std::uint64_t> inode,
                                 const std::string& firstName) {
    // Judged again now: the name must still lead to the file stored under the first one.
    struct stat status {};
    if (::lstat(turn.access.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_dev) != inode.first ||
        static_cast<std::uint64_t>(status.st_ino) != inode.second) {
        return false;
    }
    const std::string& text = turn.path.native();
    if (m_archive->AddHardLink(status, text, firstName) == 0) {
        FailStoring(text, "File");
        return true;
    }
    FinishStoredFile(turn.path, turn.place, false, m_archive->GetNrOfFiles() - 1,
                     m_archive->LastItemIdentity());
    return true;
}

// Safe on any thread: it reads the file system and the settings, and keeps the lines it writes.
FileVerdict CBackupRun::ExamineFile(const fs::path& path, const fs::path& access) const {
    FileVerdict verdict;
    // One look serves the checks below and the opening of a regular file.
    auto looked = LookAt(access);
    if (!looked) {
        verdict.statError = looked.GetError().code;
        return verdict;
    }
    const struct stat& status = looked->status;
    // Files and links are stored with their bytes, FIFOs and devices as nodes (never opened);
    // a socket cannot be stored.
    verdict.node = S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
    verdict.readable = S_ISREG(status.st_mode) || S_ISLNK(status.st_mode) || verdict.node;
    verdict.socket = S_ISSOCK(status.st_mode);
    verdict.manyNames = S_ISREG(status.st_mode) && status.st_nlink > 1;
    verdict.device = static_cast<std::uint64_t>(status.st_dev);
    verdict.inode = static_cast<std::uint64_t>(status.st_ino);
    verdict.size = verdict.node ? 0 : static_cast<std::uint64_t>(status.st_size);
    verdict.diskBytes = verdict.node ? 0 : DiskBytes(status);
    if (verdict.node) {
        // A node has no bytes, date of its own content or size to judge: only its name is.
        verdict.filtered =
            m_filters.ExcludedByFileType(path) || m_filters.ExcludedByPathWords(path);
    } else if (verdict.readable) {
        // Opened once, exclusively, before any filter looks: a file another program holds, or one
        // that cannot be read, is left out with that reason, never passed for filtered.
        if (S_ISREG(status.st_mode)) {
            auto file = OpenExclusively(*looked, access);
            // Another name of the same file may be judged by another worker at this very moment,
            // which holds its lock for a few microseconds: such a file is tried again before it
            // counts as in use by another program.
            for (int attempt = 1; !file && file.GetError().code == EWOULDBLOCK &&
                                  verdict.manyNames && attempt < kOpenAttemptsOfManyNamedFile;
                 ++attempt) {
                std::this_thread::sleep_for(kOpenRetryWait);
                file = OpenExclusively(access);
            }
            if (!file) {
                verdict.openError = file.GetError().code;
                return verdict;
            }
            // Unlocked as if closed: a second name of the same file, judged meanwhile, is not in
            // use. A file of one name keeps its lock the moment it is read, and is closed then.
            if (verdict.manyNames) {
                ::flock(file->fd.Get(), LOCK_UN);
            }
            verdict.opened = std::move(*file);
        }
        CLineCapture capture;
        CReportCapture reports;
        verdict.filtered = m_filters.IsExcludedByFilters(path, access, &verdict.opened);
        verdict.lines = capture.Take();
        verdict.reports = reports.Take();
    }
    return verdict;
}

std::optional<std::uint64_t> CBackupRun::JudgeFile(const fs::path& path,
                                                   const FileVerdict& verdict) {
    BackupCounters& counters = m_counters;
    const std::string& text = path.native();
    const auto skip = [&](const std::string& reason) -> std::optional<std::uint64_t> {
        m_host->SetProgressLine("Skipping file " + text + " ...");
        WriteTimedLine(" Skipped--File " + INTRE_GHILIMELE(text) + reason);
        ++counters.skipped;
        return std::nullopt;
    };
    const auto leaveOut = [&](const Error& why) -> std::optional<std::uint64_t> {
        LeaveOut(counters, path, why);
        return std::nullopt;
    };

    if (verdict.statError != 0) {
        if (verdict.statError == ENOENT && m_archive->FindZipItem(text) >= m_itemsAtStart) {
            // Named twice and already stored (and deleted) by this run: not left out.
            return skip(" because the file not exists!");
        }
        return leaveOut(verdict.statError == ENOENT ? Error{ENOENT, "the file not exists"}
                                                    : CannotBeAccessed(verdict.statError));
    }
    if (verdict.socket) {
        // A socket holds no data: its program makes it anew when it starts. Passing it over loses
        // nothing, so it is not work left undone.
        return skip(
            " because the file is a socket, which holds no data: its program makes it anew!");
    }
    if (!verdict.readable) {
        return leaveOut(CannotBeAccessed(0));  // no kind of file an item can hold
    }
    if (verdict.openError != 0) {
        return leaveOut(WhyCannotOpen(verdict.openError));
    }
    CLineCapture::Release(verdict.lines);
    if (!verdict.reports.empty()) {
        FlushGroup();  // a report is shown after the lines before it
        FlushLines();
    }
    CReportCapture::Release(verdict.reports);
    if (verdict.filtered) {
        return skip(" by filters!");
    }
    m_host->SetProgressLine("Adding file " + text);
    if (IsStoredAs(*m_archive, text, false)) {
        return skip(" because a file with the same name and path already exists in backup!");
    }
    return verdict.diskBytes;
}

bool CBackupRun::HasRoomFor(std::uint64_t diskBytes) {
    const double needed = static_cast<double>(diskBytes) + kFreeSpaceReserve;
    if (m_spaceAnswerUses >= kFilesPerFreeSpaceAnswer || needed > m_spaceLeft) {
        m_spaceLeft = static_cast<double>(m_freeSpace(m_archive->GetZipFileName()));
        m_spaceAnswerUses = 0;
    }
    ++m_spaceAnswerUses;
    if (needed > m_spaceLeft) {
        return false;
    }
    m_spaceLeft -= static_cast<double>(StoredBytesAtMost(diskBytes));
    return true;
}

void CBackupRun::StoreFile(const BackupTurn& turn, std::uint64_t diskBytes,
                           std::optional<archive::PackedItem> packed, bool mayGroup) {
    BackupCounters& counters = m_counters;
    const fs::path& path = turn.path;
    const std::string& text = path.native();
    const std::string quoted = INTRE_GHILIMELE(text);
    // Sources are only read: a read-only volume (a snapshot, a mounted image) is backed up like
    // any other. The room is judged as the file is stored, with every file before it in place,
    // by what the file takes on its disk: the holes of a sparse file are stored as next to
    // nothing.
    if (!HasRoomFor(diskBytes)) {
        WriteTimedLine(" Skipped--File " + quoted +
                       "! The file cannot be written because you have not enough free space!");
        ++counters.skipped;
        ++counters.leftOut;
        m_failures.push_back({text, Error{ENOSPC, "not enough free space"}});
        return;
    }
    if (m_archive->IsRepairPending() && m_group.Empty()) {
        LogRepair();
    }
    if (mayGroup) {
        return AddToGroup(turn, std::move(*packed));
    }
    FlushGroup();
    // A file that changed while it was read is read again: the bytes of a reading during which it
    // moved were never the file's content. One that never holds still is kept as last read.
    using IfChanged = CZipEx::IfChanged;
    const auto ifChangedAt = [](int reading) {
        return reading < kReadingsOfChangingFile ? IfChanged::Refuse : IfChanged::Keep;
    };
    if (!packed) {
        FlushLines();  // a file read at its turn may take long
    }
    int added = packed ? m_archive->AddPacked(std::move(*packed), ifChangedAt(1))
                       : m_archive->AddFile(turn.access, text, ifChangedAt(1));
    for (int reading = 2;
         added == 0 && m_archive->LastItemChangedWhileRead() && reading <= kReadingsOfChangingFile;
         ++reading) {
        added = m_archive->AddFile(turn.access, text, ifChangedAt(reading));
    }
    if (added == 0) {
        if (m_archive->WasCancelled()) {
            throw CAbandon{kAbandonCancelled};
        }
        FailStoring(text, "File");
        return;
    }
    FinishStoredFile(turn.path, turn.place, m_archive->LastItemChangedWhileRead(),
                     m_archive->GetNrOfFiles() - 1, m_archive->LastItemIdentity());
}

// A file read whole, with the longest name, always fits in an empty group.
static_assert(archive::kGroupHeadSize + archive::kMemberFixedSize + archive::kMaxNameLength +
                  CBackupTurns::kRawLimit <=
              CBackupRun::kGroupBody);

bool CBackupRun::Groupable(const archive::PackedItem& packed) {
    return packed.Packed() && packed.Raw() && !packed.changedWhileRead &&
           packed.attributes.Empty() &&
           (packed.item.kind == archive::ItemKind::RegularFile ||
            packed.item.kind == archive::ItemKind::SymbolicLink);
}

void CBackupRun::AddToGroup(const BackupTurn& turn, archive::PackedItem packed) {
    if (!m_group.Fits(packed.item.name.size(), packed.raw->size())) {
        FlushGroup();
    }
    JoinGroup(packed.item, *packed.raw, {turn.path, turn.place, packed.identity, false, {}});
}

void CBackupRun::JoinGroup(const archive::ItemInfo& item, std::string_view bytes,
                           GroupedFile file) {
    if (m_group.Empty()) {
        // The lines of the turns taken from now on wait with the group: a file's line is written
        // once its item is in the backup file, and the lines keep the walk's order.
        m_groupLines = std::make_unique<CLineCapture>();
        m_groupStarted = std::chrono::steady_clock::now();
    }
    file.linesBefore = m_groupLines->Take();
    m_group.Add(item, bytes);
    m_grouped.push_back(std::move(file));
    m_groupedNames.insert(item.name);
}

void CBackupRun::FlushGroup() {
    if (m_group.Empty()) {
        return;
    }
    if (!m_groupCompressor) {
        m_groupCompressor = std::make_unique<archive::DataCompressor>(0);
    }
    std::vector<CLineCapture::Line> linesAfter = m_groupLines->Take();
    m_groupLines.reset();
    const int first = m_archive->GetNrOfFiles();
    const bool added = m_archive->AddGroup(archive::PackGroup(m_group, *m_groupCompressor)) != 0;
    std::vector<GroupedFile> files = std::move(m_grouped);
    m_grouped.clear();
    m_group.Clear();
    m_groupedNames.clear();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const int index = first + static_cast<int>(i);
        CLineCapture::Release(files[i].linesBefore);
        if (!added) {
            FailStoring(files[i].path.native(), files[i].folder ? "Folder" : "File");
        } else if (files[i].folder) {
            ShowAddedItem(files[i].path, index);  // stored quietly, as every folder is
        } else {
            FinishStoredFile(files[i].path, files[i].place, false, index, files[i].identity);
        }
    }
    CLineCapture::Release(linesAfter);
}

void CBackupRun::FlushGroupAfterStop() {
    try {
        if (m_archive) {
            FlushGroup();
        }
    } catch (...) {
        m_lastError = ReportOperationFailure("Backup");
    }
}

// What follows a file's item: its node, its line, and the deletion of its original when asked.
void CBackupRun::FinishStoredFile(const fs::path& path, const OriginalPlace& place, bool changed,
                                  int index, const FileIdentity& identity) {
    BackupCounters& counters = m_counters;
    const std::string& text = path.native();
    const std::string quoted = INTRE_GHILIMELE(text);
    ShowAddedItem(path, index);
    WriteTimedLine(" Succeeded--File " + quoted);
    ++counters.added;
    if (changed) {
        WriteTimedLine(" Warning--File " + quoted + " changed each of the " +
                       IntToString(kReadingsOfChangingFile) +
                       " times it was read; the backup holds the bytes of the last reading, which "
                       "may never have been the file's content!");
        ++counters.changed;
        m_failures.push_back({text, CheckFailed("the file changed each time it was read")});
    }
    if (!m_deleteOriginals) {
        return;
    }
    if (archive::IsNode(m_archive->GetItemKind(index))) {
        WriteTimedLine(" Cannot delete file-- " + text +
                       " ! It is a FIFO or a device, which is not deleted; it is kept.");
        ++counters.notDeleted;
        m_failures.push_back(
            {text, CheckFailed("the original was kept: it is a FIFO or a device")});
    } else {
        DeleteOriginal(path, place, index, changed, identity);
    }
}

// A folder is stored quietly: the counters and the lines tell of files. Only a folder that cannot
// be stored has a line, and counts as failed, so the run does not pass for complete.
void CBackupRun::StoreFolder(const BackupTurn& turn) {
    const fs::path& folder = turn.path;
    if (m_host->HasUserCancelled()) {
        throw CAbandon{kAbandonCancelled};
    }
    const std::string& text = folder.native();
    if (m_groupedNames.count(text) != 0) {
        FlushGroup();  // named twice: judged once its first copy is stored
    }
    if (IsStoredAs(*m_archive, text, true)) {
        return;  // stored by an earlier run, or named twice
    }
    if (m_archive->IsRepairPending() && m_group.Empty()) {
        LogRepair();
    }
    // A folder with nothing beyond its metadata joins the group: it holds no bytes, and a group
    // cut at every folder would hold the files of one folder only.
    archive::ItemInfo item;
    item.name = text;
    if (turn.folderAttributes.Empty() &&
        archive::ItemSource().TakeStatus(turn.folderStatus, item)) {
        if (!m_group.Fits(item.name.size(), 0)) {
            FlushGroup();
        }
        JoinGroup(item, {}, {folder, {}, {}, true, {}});
        return;
    }
    FlushGroup();
    if (m_archive->AddFromStatus(turn.folderStatus, text, turn.folderAttributes) == 0) {
        FailStoring(text, "Folder");
        return;
    }
    ShowAddedItem(folder, m_archive->GetNrOfFiles() - 1);
}

// Appending repairs a backup file that was cut short: what is cut off or written anew is said.
void CBackupRun::LogRepair() {
    const CZipEx::RecoveryReport& recovery = m_archive->GetRecoveryReport();
    const std::string file = m_archive->GetZipFileName().native();
    if (recovery.headerMissing) {
        WriteTimedLine(" Warning--The backup file " + file +
                       " held no complete header and no files; it is written afresh!");
    } else {
        const char* how = recovery.index == CZipEx::IndexState::kCut
                              ? " was cut short after it was closed"
                              : " was not closed properly";
        WriteTimedLine(" Warning--The backup file " + file + how + "; its damaged end of " +
                       Int64ToString(static_cast<std::int64_t>(recovery.bytesCutOnAppend)) +
                       " bytes is cut off before files are added!");
    }
}

void CBackupRun::ShowAddedItem(const fs::path& path, int index) {
    const bool folder = m_archive->GetItemKind(index) == archive::ItemKind::Folder;
    auto image = folder ? IEngineHost::kFolderImage : m_host->AppendItemIcon(path.native());
    if (!image) {
        const int error = errno;
        FlushLines();
        ReportError("Cannot add file to file list!", error);
        image = m_host->LastImagePosition();
    }
    const IEngineHost::NodeId node = m_host->AddItemPath(path.native(), *image, *image);
    m_host->SetItemData(node, index);
}

void CBackupRun::DeleteOriginal(const fs::path& path, const OriginalPlace& place, int index,
                                bool changed, const FileIdentity& identity) {
    const auto keep = [&](COriginalDeletion::Outcome why) {
        WriteTimedLine(" Cannot delete file-- " + path.native() + " ! " + KeptReason(why));
        ++m_counters.notDeleted;
        if (!changed) {  // else listed once, as stored while it changed
            m_failures.push_back(
                {path.native(), CheckFailed("the original was kept: " + KeptReason(why))});
        }
    };
    // Found through the folders from the ticked root, never through a link among them, and
    // compared with the file as it was opened to be read.
    COriginalDeletion original;
    const COriginalDeletion::Outcome found = original.Find(place, identity);
    if (found == COriginalDeletion::Outcome::kGone) {
        return keep(found);
    }
    // The original goes only once its copy is on the disk and reads back intact, and only when
    // the copy is the whole file: one that changed while it was read is being written to.
    if (changed) {
        ++m_counters.notDeletedChanged;
        return keep(COriginalDeletion::Outcome::kChanged);
    }
    if (m_archive->SyncData() == 0 || m_archive->VerifyItem(index) == 0) {
        return keep(COriginalDeletion::Outcome::kInUse);
    }
    if (found != COriginalDeletion::Outcome::kSame) {
        return keep(found);
    }
    // Deleted only while this program holds it: a file another program holds a lock on, or one
    // that cannot even be opened, is in use.
    const COriginalDeletion::Outcome outcome = original.Delete();
    if (outcome != COriginalDeletion::Outcome::kDeleted) {
        return keep(outcome);
    }
    WriteTimedLine(" Deleted file-- " + path.native() + " .");
    ++m_counters.deleted;
}

}  // namespace tkw
