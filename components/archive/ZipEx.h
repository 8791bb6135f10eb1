#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/archive/FileIo.h"
#include "components/archive/Format.h"
#include "components/archive/ItemAttributes.h"
#include "components/archive/ItemTable.h"
#include "components/utils/Error.h"
#include "components/utils/FileIdentity.h"

namespace tkw {

namespace archive {
enum class TargetState;
enum class FolderOutcome;
struct MadeFolder;
struct ProbedEntry;
class DataCompressor;
class ItemSource;
struct ExtractionState;
struct PackedItem;
struct PackedGroup;
class RecordReader;
}  // namespace archive

// One backup file in the .tkw format (docs/FORMAT.md). Items are appended in the order of adding
// and addressed by index 0 .. GetNrOfFiles() - 1; a name is the full path of the file it came from,
// in the file system's own bytes.
//
// Once AddFile has returned non-zero the item is complete in the file: a crash of the program
// afterwards loses nothing of it. While the object has an archive open it holds an exclusive lock
// on the file, so no second object, in this process or another, can open or create it.
// Operations return non-zero on success, 0 on failure (GetLastError tells why).
class CZipEx {
public:
    // How the archive's index was found on Open.
    enum class IndexState {
        kIntact,   // the items were listed from it
        kMissing,  // the file ends after (or inside) an item: the writer never closed it
        kDamaged,  // an index is there but its footer or its frame fails the checks
        // The file ends after (or inside) an item, but its header says the writer closed it: the
        // file was cut short afterwards, and items after the last complete one may be lost.
        kCut,
    };
    // A stretch between two complete items that the scan could not read as items.
    struct SkippedRegion {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    // An item the archive held that can no longer be found.
    struct LostItem {
        enum class NameSource {
            kNone,           // nothing names it
            kIndex,          // the damaged index names it
            kItemHeader,     // its own record header names it, and the header's check holds
            kDamagedHeader,  // read from its own record header, whose check fails: a best guess
        };
        std::uint64_t recordOffset = 0;  // where its record starts (or, by the index, started)
        std::string name;
        NameSource nameSource = NameSource::kNone;
    };
    // What Open found: the items through the index, or by scanning the records because the index
    // was missing or damaged (the program that wrote the archive was killed, say), and what the
    // scan could not read. Describes the file as Open found it; adding items does not change it.
    struct RecoveryReport {
        bool recovered = false;  // the items were listed by scanning
        IndexState index = IndexState::kIntact;
        // The file is empty or a cut-off file header (a backup killed in its first moments): it
        // holds no items, and the first AddFile writes a new header.
        bool headerMissing = false;
        std::size_t completeItems = 0;
        bool tornTailDropped = false;  // an item cut short at the end was left out
        std::uint64_t tornTailOffset = 0;
        std::uint64_t tornTailBytes = 0;
        std::uint64_t damagedBytes = 0;  // damaged stretches between complete items
        std::vector<SkippedRegion> skippedRegions;
        // Items that cannot be found: each one the damaged index names and the scan did not find;
        // one for each skipped region and for a torn tail where the index names none.
        std::vector<LostItem> lostItems;
        // A readable index named every item, so lostItems are all that was lost; otherwise a
        // region may have held more items than it is counted for.
        bool lostItemsExact = false;
        // Bytes after the last complete item that are neither an item nor an intact index (a torn
        // tail, a damaged index, a cut-off file header): the first AddFile cuts them off.
        std::uint64_t bytesCutOnAppend = 0;
        // The scan's work: bytes it read plus bytes its record checks looked at.
        std::uint64_t bytesExamined = 0;

        // Whether anything stored was lost or the file is damaged: more than a missing index.
        bool FoundDamage() const {
            return headerMissing || index == IndexState::kDamaged || index == IndexState::kCut ||
                   tornTailDropped || !skippedRegions.empty() || !lostItems.empty();
        }
        // Whether the first AddFile repairs the file before it writes its item: it cuts off
        // bytesCutOnAppend bytes, or writes the missing file header.
        bool RepairsOnAppend() const { return headerMissing || bytesCutOnAppend > 0; }
    };

    struct VerifyFailure {
        int index;
        Error error;
    };

    CZipEx();
    ~CZipEx();
    CZipEx(const CZipEx&) = delete;
    CZipEx& operator=(const CZipEx&) = delete;

    // Creates an empty archive at the path and opens it. Refused when any file is there already:
    // replacing an archive is the caller's decision, made by removing it under its lock first.
    int CreateZip(const std::filesystem::path& path);
    // Opens an existing archive and lists its items. Opening and everything that only reads leave
    // the file as it is, byte for byte: a torn tail or a damaged index is cut off and the index
    // rewritten only once an item is added (see GetRecoveryReport and IsRepairPending). An empty
    // file, or one that holds only the beginning of a file header, opens with no items.
    int Open(const std::filesystem::path& path);
    // Which items of an intact index Open keeps: asked for each entry, with its position in the
    // index, in the order of the index.
    using ItemFilter = std::function<bool(std::size_t position, const archive::ItemInfo& item)>;
    // The same, keeping of an intact index only the items `keep` accepts (and the Attributes item
    // right before each), so that a run over a few items of millions holds only those. Such an
    // archive holds part of its items and is only read: adding to it is refused, since the index
    // it would write would leave out the others. When the index is not intact the items come from
    // the scan, every one of them, and the archive is opened as by Open(path).
    int Open(const std::filesystem::path& path, const ItemFilter& keep);
    // Whether Open kept part of the items of the index (see Open with a filter).
    bool HoldsPart() const { return m_holdsPart; }
    // The items the archive holds on the disk: those of its index when it holds part of them.
    std::size_t GetNrOfStoredItems() const { return m_holdsPart ? m_storedItems : m_items.Size(); }
    // The item whose position in the index (or in the scan's list) is `position`, -1 when the
    // archive does not hold it.
    int ItemAtStoredPosition(std::size_t position) const;
    // Reads the index again and hands every entry of it to `visit` with its position, all of them
    // whether kept or not; for an archive that holds part of its items (otherwise every item held
    // is handed). False, with the last error set, when the index no longer reads as it did at Open:
    // what was handed before may then be wrong.
    bool ForEachStoredItem(
        const std::function<void(std::size_t position, const archive::ItemInfo& item)>& visit);
    // What AddFile and AddPacked do with a file that changed while it was read: keep the bytes that
    // were read, or store nothing (LastItemChangedWhileRead then says why), for the caller to read
    // it again.
    enum class IfChanged { Keep, Refuse };
    // Stores the file (a regular file, or a symbolic link as a link) under `name` as the last item.
    // Anything else (a FIFO put in a file's place, say) is refused without waiting on it.
    int AddFile(const std::filesystem::path& source, std::string_view name,
                IfChanged ifChanged = IfChanged::Keep);
    // Stores a folder, FIFO or device under `name` as the last item, from what stat said of it
    // (`status`, taken through a descriptor of the folder being walked, say): nothing is opened or
    // looked up by a path.
    int AddFromStatus(const struct stat& status, std::string_view name,
                      const archive::ItemAttributes& attributes = {});
    // Stores `name`, another name of the regular file stored before as the item `firstName` (the
    // same inode, `status`), as a link to that item: its bytes are not stored again.
    int AddHardLink(const struct stat& status, std::string_view name, std::string_view firstName);
    // Stores a file packed beforehand (PackItem, on any thread) as the last item: the same record
    // AddFile would have written for it. A file that could not be packed is refused with the
    // packing's error.
    int AddPacked(archive::PackedItem packed, IfChanged ifChanged = IfChanged::Keep);
    // Stores a group of small items packed beforehand (PackGroup, on any thread) as one record;
    // each member becomes an item, in the group's order. Nothing of it is stored when it fails.
    int AddGroup(archive::PackedGroup group);
    // Whether the file last stored (or, with IfChanged::Refuse, refused) by AddFile or AddPacked
    // changed while it was read (its size or modification time moved, or it ended early): a kept
    // item holds the bytes that were read, nothing invented.
    bool LastItemChangedWhileRead() const { return m_lastItemChanged; }
    // The file last stored by AddFile or AddPacked as it was when it was opened to be read: what a
    // caller that deletes it afterwards must find again.
    const FileIdentity& LastItemIdentity() const { return m_lastItemIdentity; }
    // Asked between the pieces of a file being stored; when it answers true, AddFile stops, stores
    // nothing of the file and WasCancelled() tells so.
    void SetCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    bool WasCancelled() const { return m_wasCancelled; }
    // Writes the index, flushes the file to disk, marks the archive closed in its header and
    // releases it. Also done by the destructor. The index is written only when the archive was
    // created or added to since it was opened.
    int Close();
    // Writes the index, flushes the file to disk and marks the archive closed, keeping it open for
    // more items (the next one clears the mark first); as Close, only after a change.
    int Flush();
    // Flushes the items written so far to disk (without the index): before an original is deleted.
    int SyncData();

    // The index of the newest (last added) item with this name, -1 when there is none.
    int FindZipItem(std::string_view name) const;
    // Writes the item to `target`, creating the missing folders of the path (following the links
    // among them: they are the user's own system); an entry at `target` itself is replaced, never
    // written through. A file that replaces another is on the disk before it does. A new small file
    // is once its file system is synced (syncfs), which the caller does when its run ends; a new
    // large one once SyncExtracted returns.
    //
    // With `newNameOnly` an entry that has the name (one that appeared since the caller looked) is
    // left as it is: nothing is written and LastNameTaken() tells so.
    int GetItemFile(int index, const std::filesystem::path& target, bool newNameOnly = false);
    // Writes the item below `folder` at folder + name; refused when the name could leave the folder
    // (see IsNameSafeUnderFolder) or when a folder on its way below `folder` is a symbolic link or
    // not a folder, so nothing is ever created or written outside `folder`.
    int GetItemFileUnder(int index, const std::filesystem::path& folder, bool newNameOnly = false);
    // Makes the folder item `index` at `path` (below the folder `path` when `belowFolder`), reached
    // as GetItemFile and GetItemFileUnder reach their targets, with owner-only access until
    // FinishItemFolder; a folder already there is left as it is. kFailed with the last error set.
    archive::FolderOutcome MakeItemFolder(int index, const std::filesystem::path& path,
                                          bool belowFolder, archive::MadeFolder& made);
    // Gives the folder MakeItemFolder made its stored owner, mode and modification time, once
    // everything below it is written; refused when its name no longer leads to that folder.
    int FinishItemFolder(int index, const std::filesystem::path& path, bool belowFolder,
                         const archive::MadeFolder& made);
    // A regular file the run wrote: where (`path` as GetItemFile or GetItemFileUnder was given
    // it), for which item, and which file.
    struct WrittenFile {
        std::filesystem::path path;
        bool belowFolder = false;
        int index = -1;
        FileIdentity file;
    };
    // The file the last GetItemFile or GetItemFileUnder wrote (or linked).
    WrittenFile LastWrittenFile() const { return m_lastWritten; }
    // For the next GetItemFile or GetItemFileUnder, of a second name of a file (a HardLink item):
    // the file written for its first name in this run, which it is then linked to, when that is
    // still the file written there. Without it the second name is written as a file of its own
    // from the first name's bytes.
    void LinkNextTo(WrittenFile first) { m_linkNext = std::move(first); }
    // The name of the item a HardLink item is another name of, read from its record; nothing (the
    // last error set) when the item is not one or cannot be read.
    std::optional<std::string> FirstNameOf(int index);
    // The item a HardLink item is another name of: the last regular file of that name before it;
    // -1 when there is none or the item cannot be read.
    int FirstItemOf(int index);
    // Whether the item has an Attributes item (extended attributes, ACLs, flags) of its own, stored
    // right before it.
    bool HasAttributes(int index) const;
    // Those attributes; nothing when it has none, or (said in the extraction notices) when they
    // cannot be read.
    std::optional<archive::ItemAttributes> AttributesOf(int index);
    // Whether the last GetItemFile or GetItemFileUnder with `newNameOnly` found its name taken.
    bool LastNameTaken() const;
    // Starts a restore run: the folders kept open from item to item are forgotten, the links the
    // run makes are never followed on the way to a later item, and a folder chosen to restore
    // under is opened once, at its first item, and used as it was then for the rest of the run.
    void StartExtractionRun();
    // Opens the folder chosen to restore under for the run (StartExtractionRun), unless it is open
    // already: from then on the run's items go below the folder as it was opened now. 0 with the
    // last error set when it cannot be opened.
    int HoldChosenFolder(const std::filesystem::path& folder);
    // Puts on the disk, through each folder chosen in this run as it was opened, its file system;
    // 0 with errno set when that fails.
    int SyncChosenFileSystems() const;
    // Whether the folder `shown` lies in a folder chosen in this run.
    bool HoldsChosenFolderOf(const std::string& shown) const;
    // What is at the item's target (at `path`, or below the folder `path` when `belowFolder`),
    // judged as GetItemFile and GetItemFileUnder would reach it; `reason` says why it is refused.
    // `entry` (optional) receives the folder the entry was looked for in, and its name there.
    archive::TargetState ProbeItemTarget(int index, const std::filesystem::path& path,
                                         bool belowFolder, Error& reason,
                                         archive::ProbedEntry* entry = nullptr);
    // Ends a restore run: the folders it kept open are closed (a removable disk is not held).
    void EndExtractionRun();
    // What the file systems written to since the run started cannot hold, each said once.
    std::vector<std::string> TakeExtractionNotices();
    // Waits until the large new files written since the last call are on the disk; 0 with the
    // last error naming a file that could not be flushed.
    int SyncExtracted();

    // Writes items on a thread of its own while the archive is only read (nothing is added, opened
    // or closed meanwhile), with a reader of its own. An item is written, as GetItemFile or
    // GetItemFileUnder write it, only where no entry has its name yet: a small new file, named at
    // once and left to the caller's sync of its file system. When the name is taken, or anything
    // fails, no file of the item stays (folders made for it may); the caller writes it again the
    // usual way to learn why.
    class NewItemWriter {
    public:
        enum class Outcome { kWritten, kNameTaken, kFailed };
        ~NewItemWriter();
        NewItemWriter(const NewItemWriter&) = delete;
        NewItemWriter& operator=(const NewItemWriter&) = delete;
        // Below the folder `path` when `belowFolder`, else at `path`.
        Outcome Write(int index, const std::filesystem::path& path, bool belowFolder);

    private:
        friend class CZipEx;
        NewItemWriter(const CZipEx& archive, std::unique_ptr<archive::RecordReader> reader,
                      std::unique_ptr<archive::ExtractionState> state);
        const CZipEx& m_archive;
        std::unique_ptr<archive::RecordReader> m_reader;
        std::unique_ptr<archive::ExtractionState> m_state;
    };
    // `count` writers, one per thread, that share what they learn of the folders they write to;
    // none when no archive is open.
    std::vector<std::unique_ptr<NewItemWriter>> NewItemWriters(std::size_t count) const;

    std::uint64_t GetItemFileSize(int index) const;
    std::string GetItemFileName(int index) const;
    // The same without a copy, for runs over many items: valid while the archive stays open and
    // nothing is added to it; empty for a bad index.
    std::string_view GetItemNameView(int index) const;
    std::filesystem::path GetZipFileName() const;
    std::uint64_t GetZipFileSizeEx() const;
    int GetNrOfFiles() const;
    // Seconds since 1970-01-01 UTC at which the archive was created.
    std::int64_t GetZipCreationTime() const;

    // Kind, modification time, permission bits and owner of an item; nothing for a bad index.
    std::optional<archive::ItemInfo> GetItemInfo(int index) const;
    // The kind alone, without copying the name (index valid).
    archive::ItemKind GetItemKind(int index) const;
    const RecoveryReport& GetRecoveryReport() const { return m_recovery; }
    // True from Open until the first AddFile when that AddFile will repair the file before it
    // writes its item (RecoveryReport::RepairsOnAppend): a caller can say so in its log.
    bool IsRepairPending() const { return m_repairPending; }
    // Reads every item and checks its checksum, on up to `threads` threads (0: one per core, at
    // most four); the items that failed, in the order of the archive.
    std::vector<VerifyFailure> Verify(unsigned threads = 0);
    // Reads one item and checks its checksum.
    int VerifyItem(int index);
    const std::string& GetLastError() const { return m_lastError.text; }
    // The same with the system's error number, where a system call failed (0 otherwise).
    const Error& LastFailure() const { return m_lastError; }
    // Why the last item could not be written, without its name (GetLastError names it).
    const std::string& GetLastItemError() const { return m_lastItemError.text; }
    // The same with the system's error number, where a system call failed (0 otherwise).
    const Error& LastItemFailure() const { return m_lastItemError; }
    // Whether items can be added: the archive could be opened for writing, not only for reading.
    bool IsWritable() const { return m_fd.Valid() && m_writable; }

    // Whether an item name can be placed below a chosen folder without leaving it: not empty, no
    // NUL byte, no "." or ".." component.
    static bool IsNameSafeUnderFolder(std::string_view name);

private:
    void ResetVariables();
    bool Fail(Error error);
    bool OpenLocked(const std::filesystem::path& path, bool create);
    int OpenKeeping(const std::filesystem::path& path, const ItemFilter* keep);
    std::optional<std::uint64_t> ReadIndexKeeping(std::uint64_t fileSize, const ItemFilter* keep);
    void ListItems(std::uint64_t fileSize, const ItemFilter* keep);
    void ListByScanning(std::uint64_t fileSize);
    void OpenWithoutHeader(std::uint64_t fileSize);
    bool WriteFreshHeader();
    void AppendItem(archive::ItemInfo item);
    bool PrepareForAppending();
    // Writes the record of the file at `source`, after the record of its attributes when it has
    // any (`attributes`); CompleteRecords takes both once both are whole.
    bool WriteRecord(const std::filesystem::path& source, archive::ItemInfo& item,
                     std::optional<archive::ItemInfo>& attributes);
    bool WriteAttributes(const archive::ItemAttributes& attributes, const archive::ItemInfo& owner,
                         std::optional<archive::ItemInfo>& written);
    void CompleteRecords(std::optional<archive::ItemInfo> attributes, archive::ItemInfo item);
    // Cuts off whatever was written from `start` on.
    void CutOffPartialRecords(std::uint64_t start);
    bool WriteRecordFrom(archive::ItemSource& input, const std::string& source,
                         archive::ItemInfo& item);
    bool CheckName(std::string_view name);
    // What every Add does first: forgets the last item's state, checks the name and readies the
    // file; false with the last error set.
    bool BeginAdding(std::string_view name);
    // After a record failed to be written in full.
    void CutOffPartialRecord();
    // Takes a record written in full at the end of the data as the last item.
    void CompleteRecord(archive::ItemInfo item);
    // Writes at the end of the data a record whose chunks (`data`) and trailer were prepared in
    // memory, `item` its header; gives the item its place. False with the last error set.
    bool WritePreparedRecord(archive::ItemInfo& item, const std::string& data,
                             archive::Trailer& trailer);
    bool WriteIndexAndSync();
    // Rewrites the file header with the closed flag set or cleared and flushes it to disk.
    bool MarkClosed(bool closed);
    // fdatasync, failing also when a sync in the background failed; errno set.
    bool SyncFile();
    // Writes the item at `path`, or below the folder `path` when `belowFolder`.
    int Extract(int index, const std::filesystem::path& path, bool belowFolder, bool newNameOnly);

    // Prepares the extraction of the HardLink item (see LinkNextTo); false with `error` set.
    bool PrepareSecondName(int index, const archive::ItemInfo& item, Error& error);
    // The last regular-file item named `name` before the item `before`, or -1.
    int FirstItemNamed(const std::string& name, int before) const;
    std::optional<std::string> ReadFirstName(const archive::ItemInfo& item, Error& error);

    UniqueFd m_fd;
    std::filesystem::path m_path;
    WrittenFile m_lastWritten;
    std::optional<archive::ItemAttributes> m_secondNameAttributes;
    std::optional<archive::ItemInfo> m_secondNameBytes;  // the first name's item, for its bytes
    // An attributes block is small: names and values bounded as the kernel bounds them.
    static constexpr std::uint64_t kMaxAttributesBytes = 16u << 20;
    std::optional<WrittenFile> m_linkNext;
    bool m_writable = false;
    bool m_created = false;
    // As in the file; `closed` is true while the flag is, or may be, set on the disk.
    archive::FileHeader m_header;
    archive::ItemTable m_items;
    std::uint64_t m_dataEnd = 0;            // end of the last complete record
    archive::WritebackStarter m_writeback;  // of the records added since the archive was opened
    bool m_indexCurrent = false;            // the file ends with an index of exactly m_items
    bool m_tailTrimmed = false;             // nothing follows m_dataEnd in the file
    bool m_changed = false;                 // the tail was cut or a header written since Open
    std::size_t m_itemsAtOpen = 0;
    bool m_headerMissing = false;  // the file holds no complete header yet
    bool m_repairPending = false;
    // Open kept part of the index: m_storedPositions gives the index position of each item held.
    bool m_holdsPart = false;
    std::size_t m_storedItems = 0;
    std::vector<std::uint64_t> m_storedPositions;
    RecoveryReport m_recovery;
    Error m_lastError;
    Error m_lastItemError;
    std::unique_ptr<archive::DataCompressor> m_compressor;
    std::unique_ptr<archive::RecordReader> m_reader;
    std::unique_ptr<archive::ExtractionState> m_extraction;  // kept from item to item
    std::function<bool()> m_cancelled;
    bool m_wasCancelled = false;
    bool m_lastItemChanged = false;
    FileIdentity m_lastItemIdentity;
};

}  // namespace tkw
