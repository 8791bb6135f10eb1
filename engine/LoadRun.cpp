// Loading a backup file into the loaded-backup tree.
#include "engine/LoadRun.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "components/utils/LocalTime.h"
#include "components/utils/ReportError.h"
#include "components/utils/StringUtils.h"
#include "engine/Abandon.h"
#include "engine/OperationEdge.h"
#include "shell/logger/Logger.h"

namespace tkw {
namespace fs = std::filesystem;
namespace {

// The rule line LogInformation writes above and below the summary of the loaded backup.
const std::string kSeparator(342, '-');

// The C locale's date and time: month/day/two-digit year and a 24-hour clock. Empty when the time
// cannot be shown in local time.
std::string CreationTimeText(std::int64_t seconds) {
    // localtime_r fails for a value it cannot convert, and strftime returns 0 when the text would
    // not fit; either gives the empty text.
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[128];
    if (::localtime_r(&time, &local) == nullptr ||
        std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &local) == 0) {
        return {};
    }
    return text;
}

// Whether an item stands for a file: a folder's own item is not one.
bool StandsForFile(archive::ItemKind kind) {
    // Only folders' own items and attributes items stay out of the file count.
    return kind != archive::ItemKind::Folder && kind != archive::ItemKind::Attributes;
}

std::size_t CountFiles(const CZipEx& archive) {
    std::size_t files = 0;
    for (int i = 0; i < archive.GetNrOfFiles(); ++i) {
        files += StandsForFile(archive.GetItemKind(i)) ? 1 : 0;
    }
    return files;
}

}  // namespace

CLoadRun::CLoadRun(IEngineHost& host) : m_host(host) {}

int CLoadRun::Run(const fs::path& path) {
    return Run(path, nullptr);
}

bool CLoadRun::OpenArchive(CZipEx& archive, const fs::path& path, const CZipEx::ItemFilter* keep) {
    // Without a filter m_filesInIndex is left as it was; LogInformation reads it only for an
    // archive that holds a part.
    if (keep == nullptr) {
        return archive.Open(path) != 0;
    }
    m_filesInIndex = 0;
    // The count is taken before the filter is asked, so it covers every file the index offers,
    // kept or not.
    return archive.Open(path, [&](std::size_t position, const archive::ItemInfo& item) {
        m_filesInIndex += StandsForFile(item.kind) ? 1 : 0;
        return (*keep)(position, item);
    }) != 0;
}

int CLoadRun::Run(const fs::path& path, const CZipEx::ItemFilter* keep) {
    const CLogSyncAtEnd logSync;
    try {
        m_host.OpenProgress("Loading backup ...", IEngineHost::kProgressModal);
        WriteTimedLine(" Loading backup file " + path.native() + " ...");
        struct stat status {};
        // Told apart from an open failure: only this case is reported as a missing file, with the
        // errno of stat kept in m_failure.
        if (::stat(path.c_str(), &status) != 0) {
            m_failure = {errno, path.native() + " does not exist"};
            throw CAbandon{kAbandonNotFound};
        }
        // Built locally and moved into m_archive only after every step succeeded, so a throw
        // destroys it and leaves m_archive untouched.
        auto archive = std::make_unique<CZipEx>();
        if (!OpenArchive(*archive, path, keep)) {
            // The unopened archive is released: a backup counts as loaded only when it can be
            // read.
            m_failure = archive->LastFailure();
            throw CAbandon{kAbandonCannotOpen};
        }
        m_itemsTotal = archive->GetNrOfStoredItems();
        // A backup without items finishes rather than fails, but m_archive is not set, so
        // TakeArchive gives nothing.
        if (m_itemsTotal == 0) {
            throw CAbandon{kAbandonEmptyBackup};
        }
        // Nothing is listed when the host shows no loaded items or the archive holds only the
        // items a filter kept.
        if (m_host.ShowsLoadedItems() && !archive->HoldsPart()) {
            ListItems(*archive);
            m_host.RedrawTree();
        }
        LogInformation(*archive);
        m_host.CloseProgress();
        m_archive = std::move(archive);
        return kRunFinished;
    } catch (const CAbandon& abandon) {
        m_host.CloseProgress();
        // Not-found and cannot-open stop before ListItems runs, so the tree is left as it was; the
        // empty backup and any other code, such as a cancel thrown from ListItems, empty it again.
        switch (abandon.code) {
            case kAbandonNotFound:
                WriteTimedLine(" Failed--Backup file not exists!");
                return kRunFailed;
            case kAbandonCannotOpen:
                WriteTimedLine(" Failed--Cannot open file!");
                return kRunFailed;
            case kAbandonEmptyBackup:
                m_host.ShowMessage("The existing backup file does not contain anything!",
                                   IEngineHost::Icon::None, IEngineHost::Buttons::Ok);
                Unlist();
                return kRunFinished;
            default:
                WriteTimedLine(" User has cancelled.");
                Unlist();
                return kRunCancelled;
        }
    } catch (...) {
        m_host.CloseProgress();
        // Any other exception is reported, what ReportOperationFailure returns is kept as the
        // failure, and the tree is emptied as for a cancel.
        m_failure = CheckFailed(ReportOperationFailure("Loading the backup file"));
        Unlist();
        return kRunFailed;
    }
}

void CLoadRun::Unlist() {
    m_host.ResetTree();
    m_host.RedrawTree();
}

void CLoadRun::ListItems(CZipEx& archive) {
    m_host.ExpectTreeItems(static_cast<std::size_t>(archive.GetNrOfFiles()));
    for (int i = 0; i < archive.GetNrOfFiles(); ++i) {
        // Checked before each item; the thrown cancel reaches Run, which empties the tree and
        // returns kRunCancelled.
        if (m_host.HasUserCancelled()) {
            throw CAbandon{kAbandonCancelled};
        }
        m_host.SetProgress(static_cast<std::uint64_t>(i),
                           static_cast<std::uint64_t>(archive.GetNrOfFiles()));
        m_host.SetProgressTitle("Searching in backup file ...");
        const archive::ItemKind kind = archive.GetItemKind(i);
        if (kind == archive::ItemKind::Attributes) {
            continue;  // part of the item after it
        }
        const std::string name = archive.GetItemFileName(i);
        m_host.SetProgressLine("Found " + name);
        const bool folder = kind == archive::ItemKind::Folder;
        // A folder takes the fixed folder image; a file's icon comes from the host, and an empty
        // result skips only that item, with errno reported.
        const auto image = folder ? IEngineHost::kFolderImage : m_host.AppendItemIcon(name);
        if (!image) {
            ReportError("Cannot add file to file list!", errno);
            continue;
        }
        const IEngineHost::NodeId node = m_host.AddItemPath(name, *image, *image);
        // The node of a name stands for the item the archive finds by it (the newest one of a kind
        // this version knows): a later item of an unknown kind does not take a file's node.
        if (archive::NamesAnItem(kind) || archive.FindZipItem(name) == i) {
            // Items of a kind NamesAnItem accepts always get their node; any other item only when
            // the archive's lookup by its name returns this very index.
            m_host.SetItemData(node, i);
        }
    }
}

void CLoadRun::LogInformation(CZipEx& archive) {
    const CZipEx::RecoveryReport& recovery = archive.GetRecoveryReport();
    // Damage does not fail the load: it is only reported as a warning line before the summary.
    if (recovery.FoundDamage()) {
        // The user must learn that the file is damaged or was cut short.
        const std::string found = UintToString(static_cast<std::uint32_t>(recovery.completeItems)) +
                                  " complete files were found";
        // A cut index gets its own line; a damaged index and an unclosed file share the other,
        // told apart by the state.
        if (recovery.index == CZipEx::IndexState::kCut) {
            WriteTimedLine(" Warning--The backup file was cut short after it was closed; " + found +
                           " and the files after them may be lost!");
        } else {
            const std::string what = recovery.index == CZipEx::IndexState::kDamaged
                                         ? "The index of the backup file is damaged"
                                         : "The backup file was not closed properly";
            WriteTimedLine(" Warning--" + what + "; " + found +
                           " and the damaged rest was left out!");
        }
    }
    WriteTimedLine(" Succeeded");
    WriteUntimedLine(kSeparator);
    WriteUntimedLine("Loaded backup file information");
    WriteUntimedLine("Backup filename : " + archive.GetZipFileName().native());
    WriteUntimedLine("Backup file size : " +
                     Int64ToString(static_cast<std::int64_t>(archive.GetZipFileSizeEx())) +
                     " bytes");
    // A time that cannot be converted leaves the line ending after its colon.
    WriteUntimedLine("Creation time : " + CreationTimeText(archive.GetZipCreationTime()));
    WriteUntimedLine("Number of files in backup : " +
                     UintToString(static_cast<std::uint32_t>(
                         archive.HoldsPart() ? m_filesInIndex : CountFiles(archive))));
    WriteUntimedLine(kSeparator);
}

}  // namespace tkw
