/*
 * Keeps one backup archive open under an exclusive flock and lists its items, either from the
 * index at the file's end or, when that cannot be read, by scanning the records and reporting what
 * was lost. Each Add call goes through BeginAdding and PrepareForAppending, which clear the
 * header's closed flag and cut off any old index or torn tail before a record is written at
 * m_dataEnd. Then CompleteRecord moves m_dataEnd past the record, appends the item and rebuilds
 * m_reader so that it covers the new bytes. Flush and Close write a new index and only then mark
 * the header closed. Extraction and verification hand items and m_reader to the archive functions,
 * with per-call settings in the ExtractionState that the calls share.
 */
#include "components/archive/ZipEx.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <iterator>
#include <thread>
#include <utility>

#include "components/archive/ArchiveIndex.h"
#include "components/archive/DataCompressor.h"
#include "components/archive/Extraction.h"
#include "components/archive/ItemGroup.h"
#include "components/archive/ItemSource.h"
#include "components/archive/PackedItem.h"
#include "components/archive/RecordReader.h"
#include "components/archive/RecordScanner.h"
#include "components/archive/SafeNames.h"

namespace tkw {
namespace fs = std::filesystem;
using archive::ItemInfo;
using archive::ItemKind;

namespace {

// getrandom with no flags waits until the kernel pool is ready; a short read or -1 falls back to
// mixing the time and process id.
std::uint64_t RandomArchiveId() {
    std::uint64_t id = 0;
    if (::getrandom(&id, sizeof id, 0) != sizeof id) {
        // No entropy to be had: time and process still tell archives apart well enough.
        id = static_cast<std::uint64_t>(std::time(nullptr)) * 0x9E3779B97F4A7C15ull ^
             static_cast<std::uint64_t>(::getpid());
    }
    return id;
}

// How much of a file is read between two looks at the cancel check.
constexpr std::uint64_t kCancelCheckBytes = 16u << 20;

// Yields 0 when fstat fails, so the caller treats such a file like an empty one.
std::uint64_t FileSize(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Whole seconds only; 0 when fstat fails.
std::int64_t ModificationTime(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_mtim.tv_sec) : 0;
}

// Whether the bytes are shorter than a file header and could be its beginning: a backup killed
// while it wrote its first bytes.
bool IsFileHeaderPrefix(std::string_view bytes) {
    // Only a shorter string can be a prefix; a file of full header size or more is judged by
    // DecodeFileHeader instead.
    if (bytes.size() >= archive::kFileHeaderSize) {
        return false;
    }
    // Any major version a writer of ours may have begun: an older one's too.
    for (std::uint16_t major = archive::kOldestMajorVersion; major <= archive::kMajorVersion;
         ++major) {
        // The candidate is the magic followed by the major version, low byte first: for major 2,
        // that is the magic, then 0x02, then 0x00.
        std::string header(archive::kFileMagic);
        header.push_back(static_cast<char>(major & 0xFF));
        header.push_back(static_cast<char>(major >> 8));
        // Only the overlap is compared. Bytes shorter than magic plus version must match as far as
        // they go, and bytes beyond those two fields are not looked at. Empty bytes match any
        // version, so an empty file counts as a prefix.
        const std::size_t compared = std::min(bytes.size(), header.size());
        if (bytes.substr(0, compared) == std::string_view(header).substr(0, compared)) {
            return true;
        }
    }
    return false;
}

using LostItem = CZipEx::LostItem;

// checkHolds tells a name whose header check held from one read out of a damaged header.
LostItem::NameSource SourceOf(const archive::NameInHeader& name) {
    return name.checkHolds ? LostItem::NameSource::kItemHeader
                           : LostItem::NameSource::kDamagedHeader;
}

// The items the archive held that the scan did not find: those the damaged index names, and one
// for each stretch (skipped region or torn tail) the index names none in, unless the index named
// every item.
std::vector<LostItem> FindLostItems(const std::vector<ItemInfo>& found,
                                    const archive::DamagedIndex& index,
                                    const std::vector<archive::SkippedStretch>& stretches) {
    // Walks the index entries and the found items once, side by side, so it relies on both being
    // in record-offset order.
    std::vector<LostItem> lost;
    auto next = found.begin();
    for (const ItemInfo& entry : index.entries) {
        while (next != found.end() && next->recordOffset < entry.recordOffset) {
            ++next;
        }
        // No found item at this entry's offset, so the entry is reported as lost under the index's
        // name.
        if (next == found.end() || next->recordOffset != entry.recordOffset) {
            lost.push_back({entry.recordOffset, entry.name, LostItem::NameSource::kIndex});
        }
    }
    // A complete index has named everything that is lost, so the stretches add nothing.
    if (index.complete) {
        return lost;
    }
    // Only the index-named lost items are checked against stretches; lost items added for
    // stretches below are not.
    const std::size_t named = lost.size();
    for (const archive::SkippedStretch& stretch : stretches) {
        const bool namedByIndex =
            std::any_of(lost.begin(), lost.begin() + static_cast<std::ptrdiff_t>(named),
                        [&](const LostItem& item) {
                            // Written as a difference so that offset plus length cannot overflow.
                            // For a stretch at 1000 of 200 bytes, an item at 1150 lies inside (150
                            // < 200) and one at 1200 does not.
                            return item.recordOffset >= stretch.offset &&
                                   item.recordOffset - stretch.offset < stretch.length;
                        });
        if (!namedByIndex) {
            // A stretch with no recoverable name is reported with an empty name and a
            // default-constructed source.
            lost.push_back(
                stretch.name ? LostItem{stretch.offset, stretch.name->name, SourceOf(*stretch.name)}
                             : LostItem{stretch.offset, {}, {}});
        }
    }
    // Stretch entries were appended after the index ones, so the list is sorted again; equal
    // offsets keep no set order.
    std::sort(lost.begin(), lost.end(),
              [](const LostItem& a, const LostItem& b) { return a.recordOffset < b.recordOffset; });
    return lost;
}

// The scan's records with each group replaced by its members; a group that cannot be read goes to
// `unreadable` instead, with everything it held.
std::vector<ItemInfo> ExpandGroups(std::vector<ItemInfo> records, archive::RecordReader& reader,
                                   std::vector<ItemInfo>& unreadable) {
    // Without any group the records are returned as they are, with no copy into a new vector.
    const bool anyGroup = std::any_of(records.begin(), records.end(), [](const ItemInfo& record) {
        return record.kind == ItemKind::Group;
    });
    if (!anyGroup) {
        return records;
    }
    std::vector<ItemInfo> items;
    items.reserve(records.size());
    for (ItemInfo& record : records) {
        if (record.kind != ItemKind::Group) {
            items.push_back(std::move(record));
            continue;
        }
        Error error;
        // nullptr marks a group whose record cannot be read or decoded; the error text is dropped
        // here.
        const auto* members = reader.ReadGroup(record.recordOffset, record.recordLength, error);
        if (members == nullptr) {
            unreadable.push_back(std::move(record));
            continue;
        }
        for (std::size_t i = 0; i < members->size(); ++i) {
            // Each member gets its place in the group and the group's own record offset and
            // length, so all members of a group share one record offset.
            items.push_back((*members)[i].AsItem(static_cast<std::uint32_t>(i), record.recordOffset,
                                                 record.recordLength));
        }
    }
    return items;
}

// Adds a lost item for each group that could not be read, unless the damaged index named what it
// held.
void AddUnreadableGroups(const std::vector<ItemInfo>& groups, std::vector<LostItem>& lost) {
    // Members of a group share its offset, so any lost entry at that offset, from the index or a
    // stretch, counts as naming what the group held.
    for (const ItemInfo& group : groups) {
        const bool named = std::any_of(lost.begin(), lost.end(), [&](const LostItem& item) {
            return item.recordOffset == group.recordOffset;
        });
        if (!named) {
            // The group's own name stands for all its members.
            lost.push_back({group.recordOffset, group.name, LostItem::NameSource::kItemHeader});
        }
    }
    // Appending may have broken the offset order that the report keeps.
    std::sort(lost.begin(), lost.end(),
              [](const LostItem& a, const LostItem& b) { return a.recordOffset < b.recordOffset; });
}

// Syncs the folder that holds a newly created file, so that its name survives a system crash too.
void SyncParentFolder(const fs::path& file) {
    // A bare file name has an empty parent path, and then the current folder is synced.
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) {
        ::fsync(fd.Get());
    }
}

}  // namespace

// m_extraction is always allocated, so the methods below use it without a null check.
CZipEx::CZipEx() : m_extraction(std::make_unique<archive::ExtractionState>()) {}

// Closing writes the index of an archive that was changed, just as an explicit Close would.
CZipEx::~CZipEx() {
    Close();
}

bool CZipEx::IsNameSafeUnderFolder(std::string_view name) {
    return archive::IsNameSafeUnderFolder(name);
}

// Returns the object to having nothing open. m_lastError, m_compressor and most of m_extraction
// are kept, so an error set before the reset can still be read afterwards.
void CZipEx::ResetVariables() {
    m_fd.Reset();
    m_path.clear();
    m_writable = m_created = m_indexCurrent = m_tailTrimmed = false;
    m_changed = m_headerMissing = m_repairPending = false;
    m_itemsAtOpen = 0;
    m_holdsPart = false;
    m_storedItems = 0;
    m_storedPositions = {};
    m_header = {};
    m_items.Clear();
    m_dataEnd = 0;
    m_writeback = {};
    m_recovery = {};
    m_reader.reset();
    m_extraction->folders = {};
}

// Always false. Int-returning callers return it as 0.
bool CZipEx::Fail(Error error) {
    m_lastError = std::move(error);
    return false;
}

// Any archive already open is closed first, with its index written; the error that Close may leave
// is cleared after it.
bool CZipEx::OpenLocked(const fs::path& path, bool create) {
    Close();
    m_lastError = {};
    // A new archive is made only where no file is: two runs aimed at one target never share a
    // file, and the second learns so instead of truncating the first's archive. Created archives
    // hold other people's files: only the owner may read them.
    // (O_EXCL also refuses a link in the way; an existing archive may be reached through one.)
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
    UniqueFd fd(::open(path.c_str(), flags, 0600));
    // Only a successful read-write (or create) open makes the archive writable; the read-only
    // fallback leaves this false.
    m_writable = fd.Valid();
    // errno is checked right after the open, before any other call can change it.
    if (!fd.Valid() && create && errno == EEXIST) {
        return Fail(path.native() + " already exists");
    }
    // Only an existing archive gets the read-only fallback; a creation that failed for these
    // reasons is reported as it is.
    if (!fd.Valid() && !create && (errno == EACCES || errno == EROFS)) {
        fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));  // still readable for a restore
    }
    if (!fd.Valid()) {
        return Fail(SystemFailure("cannot open " + path.native()));
    }
    struct stat info {};
    // A folder, device or FIFO at the path is refused before it is locked.
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return Fail(path.native() + " is not a regular file");
    }
    // The lock is taken before anything is changed: a file in use elsewhere stays as it is.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return Fail(errno == EWOULDBLOCK
                        ? Error{EWOULDBLOCK, path.native() + " is in use by another program"}
                        : SystemFailure("cannot lock " + path.native()));
    }
    // Between the open and the lock another run may have replaced the file under its own lock:
    // writing to the old one would fill a file nobody can find.
    struct stat named {};
    // The path is stat-ed again and compared by device and inode with the descriptor's file.
    if (::stat(path.c_str(), &named) != 0 || named.st_dev != info.st_dev ||
        named.st_ino != info.st_ino) {
        return Fail(path.native() + " was replaced by another program");
    }
    m_fd = std::move(fd);
    m_path = path;
    return true;
}

// The header written here holds a new creation time and a random id; the seed for records comes
// from m_header.
int CZipEx::CreateZip(const fs::path& path) {
    if (!OpenLocked(path, true)) {
        return 0;
    }
    m_header.creationTime = static_cast<std::int64_t>(std::time(nullptr));
    m_header.archiveId = RandomArchiveId();
    if (!archive::WriteAllAt(m_fd.Get(), 0, archive::EncodeFileHeader(m_header))) {
        const Error error = SystemFailure("cannot write " + path.native());
        ::unlink(path.c_str());  // our own empty file, still under our lock
        ResetVariables();
        return Fail(error);
    }
    m_created = true;
    // The data begins right after the header, and with no index yet the tail needs no trimming.
    m_dataEnd = archive::kFileHeaderSize;
    m_tailTrimmed = true;
    // The reader's file size is m_dataEnd; CompleteRecord rebuilds it after each added record.
    m_reader =
        std::make_unique<archive::RecordReader>(m_fd.Get(), m_dataEnd, m_header.RecordSeed());
    return 1;
}

int CZipEx::Open(const fs::path& path) {
    return OpenKeeping(path, nullptr);
}

int CZipEx::Open(const fs::path& path, const ItemFilter& keep) {
    return OpenKeeping(path, &keep);
}

// Returns 1 for any readable header, damaged or not; the damage shows in m_recovery.
int CZipEx::OpenKeeping(const fs::path& path, const ItemFilter* keep) {
    if (!OpenLocked(path, false)) {
        return 0;
    }
    std::string bytes;
    const std::uint64_t fileSize = FileSize(m_fd.Get());
    // A file shorter than a header whose bytes could begin one, including an empty file, opens
    // without a header. A short file that does not match falls through to the full read below,
    // which fails.
    if (fileSize < archive::kFileHeaderSize &&
        archive::ReadExactAt(m_fd.Get(), 0, static_cast<std::size_t>(fileSize), bytes) &&
        IsFileHeaderPrefix(bytes)) {
        OpenWithoutHeader(fileSize);
        return 1;
    }
    const auto header = archive::ReadExactAt(m_fd.Get(), 0, archive::kFileHeaderSize, bytes)
                            ? archive::DecodeFileHeader(bytes)
                            : std::nullopt;
    if (!header) {
        ResetVariables();
        return Fail(path.native() + " is not a Tarnwick backup file (or its header is damaged)");
    }
    // Only a header that decodes is taken; listing then uses its seed for every record.
    m_header = *header;
    ListItems(fileSize, keep);
    return 1;
}

// m_dataEnd stays 0 from the reset in OpenLocked, and the reader has size 0, so the archive lists
// no items. On a read-only open it can never be added to, and WriteIndexAndSync skips it.
void CZipEx::OpenWithoutHeader(std::uint64_t fileSize) {
    m_headerMissing = true;
    // The file was made when the backup began; its header would have said so.
    m_header.creationTime = ModificationTime(m_fd.Get());
    // Part of a header is left in a non-empty file; WriteFreshHeader truncates it away before the
    // first item.
    m_tailTrimmed = fileSize == 0;
    m_recovery.recovered = true;
    m_recovery.index = IndexState::kMissing;
    m_recovery.headerMissing = true;
    m_recovery.bytesCutOnAppend = fileSize;
    m_repairPending = true;
    m_reader = std::make_unique<archive::RecordReader>(m_fd.Get(), 0, 0);
}

// A file that held only part of a header gets a whole new one: the archive starts here.
bool CZipEx::WriteFreshHeader() {
    archive::FileHeader header;
    header.creationTime = static_cast<std::int64_t>(std::time(nullptr));
    header.archiveId = RandomArchiveId();
    // Stays false if the truncate or write fails, since the file may then hold part of a header.
    m_tailTrimmed = false;
    if (::ftruncate(m_fd.Get(), 0) != 0 ||
        !archive::WriteAllAt(m_fd.Get(), 0, archive::EncodeFileHeader(header))) {
        return Fail(SystemFailure("cannot write " + m_path.native()));
    }
    m_header = header;
    m_headerMissing = false;
    // m_changed makes WriteIndexAndSync write an index even if no item is added after the new
    // header.
    m_changed = true;
    m_dataEnd = archive::kFileHeaderSize;
    m_tailTrimmed = true;
    m_reader =
        std::make_unique<archive::RecordReader>(m_fd.Get(), m_dataEnd, m_header.RecordSeed());
    return true;
}

namespace {

// The items of an index a filter keeps, each with the attributes stored right before it.
class KeptItems final : public archive::IndexEntrySink {
public:
    // Filters index entries while ReadIndex hands them over. The positions go in ascending order
    // into the vector that ItemAtStoredPosition searches.
    KeptItems(archive::ItemTable& items, std::vector<std::uint64_t>& positions,
              const CZipEx::ItemFilter& keep)
        : m_items(items), m_positions(positions), m_keep(keep) {}

    std::size_t Count() const { return m_count; }

    void Expect(std::size_t, std::size_t) override {}
    void Take(const ItemInfo& item) override {
        // position counts every entry the index held, kept or not.
        const std::size_t position = m_count++;
        const bool kept = m_keep(position, item);
        // Taken and cleared on every entry, so attributes held back are kept only when the very
        // next entry is kept.
        std::optional<ItemInfo> attributes = std::exchange(m_attributes, std::nullopt);
        if (!kept) {
            if (item.kind == ItemKind::Attributes) {
                m_attributes = item;  // kept with the entry after it, whose attributes they are
            }
            return;
        }
        if (attributes) {
            m_items.Append(*attributes);
            // The attributes entry came right before this one, so its stored position is one less.
            m_positions.push_back(position - 1);
        }
        m_items.Append(item);
        m_positions.push_back(position);
    }
    void Discard() override {
        // Clears everything taken so far, so that a later Take starts again at position 0.
        m_items.Clear();
        m_positions.clear();
        m_count = 0;
        m_attributes.reset();
    }

private:
    archive::ItemTable& m_items;
    std::vector<std::uint64_t>& m_positions;
    const CZipEx::ItemFilter& m_keep;
    std::size_t m_count = 0;
    std::optional<ItemInfo> m_attributes;
};

// Hands every entry to a visitor once the index has been read whole at Open.
class VisitedItems final : public archive::IndexEntrySink {
public:
    // Keeps a reference to the function, so the visitor must not outlive the caller's visit.
    explicit VisitedItems(const std::function<void(std::size_t, const ItemInfo&)>& visit)
        : m_visit(visit) {}
    void Expect(std::size_t, std::size_t) override {}
    void Take(const ItemInfo& item) override { m_visit(m_count++, item); }
    void Discard() override {}

private:
    const std::function<void(std::size_t, const ItemInfo&)>& m_visit;
    std::size_t m_count = 0;
};

}  // namespace

// Without a filter the index fills m_items directly. With one, only kept entries and their
// attributes are listed, and the archive counts as holding only part of its items when the index
// reads.
std::optional<std::uint64_t> CZipEx::ReadIndexKeeping(std::uint64_t fileSize,
                                                      const ItemFilter* keep) {
    if (keep == nullptr) {
        return archive::ReadIndex(m_fd.Get(), fileSize, m_items);
    }
    KeptItems kept(m_items, m_storedPositions, *keep);
    const auto dataEnd = archive::ReadIndex(m_fd.Get(), fileSize, kept);
    // When the index cannot be read the filter plays no part: the scan that follows lists every
    // item.
    m_holdsPart = dataEnd.has_value();
    m_storedItems = kept.Count();
    return dataEnd;
}

// Maps a position in the stored index to an index in m_items. With kept positions {3, 4, 9},
// position 9 gives 2 and position 5 gives -1.
int CZipEx::ItemAtStoredPosition(std::size_t position) const {
    if (!m_holdsPart) {
        return position < m_items.Size() ? static_cast<int>(position) : -1;
    }
    const auto found =
        std::lower_bound(m_storedPositions.begin(), m_storedPositions.end(), position);
    return found != m_storedPositions.end() && *found == position
               ? static_cast<int>(found - m_storedPositions.begin())
               : -1;
}

// Visits every stored entry with its stored position. When only part was kept, the whole index is
// read from the file again so that entries not kept are visited too.
bool CZipEx::ForEachStoredItem(
    const std::function<void(std::size_t position, const ItemInfo& item)>& visit) {
    if (!m_holdsPart) {
        for (std::size_t i = 0; i < m_items.Size(); ++i) {
            visit(i, m_items.At(i));
        }
        return true;
    }
    VisitedItems visited(visit);
    // The index must still read the way it did at Open; an index rewritten or damaged since then
    // fails.
    if (!archive::ReadIndex(m_fd.Get(), FileSize(m_fd.Get()), visited)) {
        return Fail("the index of " + m_path.native() + " changed since it was read");
    }
    return true;
}

void CZipEx::ListItems(std::uint64_t fileSize, const ItemFilter* keep) {
    // The reader covers the whole file, index included, while the archive is listed.
    m_reader = std::make_unique<archive::RecordReader>(m_fd.Get(), fileSize, m_header.RecordSeed());
    if (const auto dataEnd = ReadIndexKeeping(fileSize, keep)) {
        m_dataEnd = *dataEnd;
        m_indexCurrent = true;
    } else {
        ListByScanning(fileSize);
    }
    m_recovery.completeItems = m_items.Size();
    // WriteIndexAndSync compares the item count with this to tell whether anything was added.
    m_itemsAtOpen = m_items.Size();
    // Decides from the report whether the first append changes the file, for instance to cut a
    // torn tail.
    m_repairPending = m_recovery.RepairsOnAppend();
}

void CZipEx::ListByScanning(std::uint64_t fileSize) {
    archive::ScanResult scan = archive::ScanRecords(m_fd.Get(), fileSize, m_header.RecordSeed());
    const archive::DamagedIndex index = archive::ReadDamagedIndex(m_fd.Get(), fileSize);
    m_dataEnd = scan.dataEnd;
    m_tailTrimmed = scan.tailBytes == 0;
    // What follows the last complete item up to the index (or the end) is an item cut short.
    const bool indexAfterData = index.offset && *index.offset >= scan.dataEnd;
    const std::uint64_t tornEnd = indexAfterData ? *index.offset : fileSize;
    // The tail counts as the index when the scan says so, or when the index starts exactly where
    // the data ends. With dataEnd 5000, an index at 5000 leaves nothing torn, one at 6000 leaves
    // 1000 torn bytes at 5000, and one at 4000 lets the torn part run to the file's end.
    const bool tailIsIndex = scan.tailIsIndex || (indexAfterData && tornEnd == scan.dataEnd);

    RecoveryReport& report = m_recovery;
    report.recovered = true;
    // Without an index, the header tells a file cut after it was closed from one whose writer
    // stopped; a header of version 1.0 cannot, and is taken for the latter.
    if (index.present || scan.tailIsIndex) {
        report.index = IndexState::kDamaged;
    } else {
        report.index = m_header.closed ? IndexState::kCut : IndexState::kMissing;
    }
    report.tornTailDropped = !tailIsIndex && tornEnd > scan.dataEnd;
    report.tornTailOffset = report.tornTailDropped ? scan.dataEnd : 0;
    report.tornTailBytes = report.tornTailDropped ? tornEnd - scan.dataEnd : 0;
    report.damagedBytes = scan.damagedBytes;
    // What the first append truncates: every byte past the last complete record.
    report.bytesCutOnAppend = scan.tailBytes;
    report.bytesExamined = scan.bytesExamined;
    // The report's skipped regions are copied before the torn tail is added below, so they hold
    // only the skipped stretches; the lost-item search sees the tail as well.
    for (const archive::SkippedStretch& stretch : scan.skipped) {
        report.skippedRegions.push_back({stretch.offset, stretch.length});
    }
    if (report.tornTailDropped) {
        scan.skipped.push_back({report.tornTailOffset, report.tornTailBytes, scan.tailName});
    }
    std::vector<ItemInfo> unreadableGroups;
    // Groups are expanded before lost items are matched, so that members are found at their
    // group's offset.
    scan.items = ExpandGroups(std::move(scan.items), *m_reader, unreadableGroups);
    report.lostItems = FindLostItems(scan.items, index, scan.skipped);
    AddUnreadableGroups(unreadableGroups, report.lostItems);
    report.lostItemsExact = index.complete;
    // Attributes whose item was never written (the writer stopped between the two) belong to
    // nothing: they go with the torn tail, so that the next item added is not taken for theirs.
    if (!scan.items.empty() && scan.items.back().kind == ItemKind::Attributes) {
        // With dataEnd 8000 and a trailing attributes record at 7900, new records start at 7900,
        // and the 100 bytes are cut on the first append.
        m_dataEnd = scan.items.back().recordOffset;
        m_tailTrimmed = false;
        report.bytesCutOnAppend += scan.dataEnd - m_dataEnd;
        scan.items.pop_back();
    }
    for (ItemInfo& item : scan.items) {
        AppendItem(std::move(item));
    }
}

// The one place where found and added items enter the table.
void CZipEx::AppendItem(ItemInfo item) {
    m_items.Append(item);
}

bool CZipEx::PrepareForAppending() {
    if (!m_fd.Valid()) {
        return Fail("no backup file is open");
    }
    if (!m_writable) {
        return Fail(m_path.native() + " is open for reading only");
    }
    // The item table holds only the kept items, and a new index written from it would lose the
    // rest.
    if (m_holdsPart) {
        return Fail(m_path.native() + " is open with part of its items, for reading only");
    }
    if (m_headerMissing && !WriteFreshHeader()) {
        return false;
    }
    // The closed flag goes before anything else does: a crash from here on must leave a file
    // that reads as unclosed, not as one cut short after it was closed. A header of an older
    // major version goes too: what this version adds (groups) must not be read by a reader that
    // would take it for damage.
    if ((m_header.closed || m_header.majorVersion != archive::kMajorVersion) &&
        !MarkClosed(false)) {
        return Fail(SystemFailure("cannot write " + m_path.native()));
    }
    // The index and any torn tail go: new records follow the last complete one.
    if (!m_tailTrimmed) {
        // Truncating to m_dataEnd removes any index or torn tail past the last complete record.
        if (::ftruncate(m_fd.Get(), static_cast<off_t>(m_dataEnd)) != 0) {
            return Fail(SystemFailure("cannot write " + m_path.native()));
        }
        m_tailTrimmed = true;
        m_changed = true;
    }
    // Started once, at the current data end, and kept across appends while it stays active.
    if (!m_writeback.Active()) {
        m_writeback = archive::WritebackStarter(m_fd.Get(), m_dataEnd, true);
    }
    m_repairPending = false;
    // Any index on disk is gone or out of date now, so WriteIndexAndSync writes a new one.
    m_indexCurrent = false;
    if (!m_compressor) {
        // Made on the first append and kept across archives; ResetVariables does not drop it.
        m_compressor = std::make_unique<archive::DataCompressor>();
    }
    return true;
}

// The source is opened first, because the attributes record that comes before the item is taken
// from it.
bool CZipEx::WriteRecord(const fs::path& source, ItemInfo& item,
                         std::optional<ItemInfo>& attributes) {
    archive::ItemSource input;
    Error error;
    if (!input.Open(source, item, error)) {
        return Fail(std::move(error));
    }
    return WriteAttributes(input.Attributes(), item, attributes) &&
           WriteRecordFrom(input, source.native(), item);
}

bool CZipEx::WriteAttributes(const archive::ItemAttributes& attributes, const ItemInfo& owner,
                             std::optional<ItemInfo>& written) {
    // Nothing is written for empty attributes, and `written` stays empty.
    if (attributes.Empty()) {
        return true;
    }
    ItemInfo item;
    archive::ItemSource input;
    input.TakeAttributesOf(owner, attributes, item);
    if (!WriteRecordFrom(input, owner.name, item)) {
        return false;
    }
    // The item follows right after; both are taken once both are whole (CompleteRecords).
    m_dataEnd = item.recordOffset + item.recordLength;
    written = std::move(item);
    return true;
}

// Going back to the position before the attributes record removes that record and a partial item
// together.
void CZipEx::CutOffPartialRecords(std::uint64_t start) {
    m_dataEnd = start;
    CutOffPartialRecord();
}

// The attributes go into the table right before their item, where HasAttributes looks for them.
void CZipEx::CompleteRecords(std::optional<ItemInfo> attributes, ItemInfo item) {
    if (attributes) {
        AppendItem(std::move(*attributes));
    }
    CompleteRecord(std::move(item));
}

// Writes a header, the compressed data and a trailer at m_dataEnd. m_dataEnd does not move here:
// CompleteRecord does that once the item is accepted.
bool CZipEx::WriteRecordFrom(archive::ItemSource& input, const std::string& source,
                             ItemInfo& item) {
    Error error;
    item.recordOffset = m_dataEnd;
    archive::AppendWriter writer(m_fd.Get(), m_dataEnd, &m_writeback);
    std::uint32_t check = 0;
    // EncodeRecordHeader fills `check`, which the trailer then carries.
    if (!writer.Append(archive::EncodeRecordHeader(item, m_header.RecordSeed(), check))) {
        return Fail(SystemFailure("cannot write " + m_path.native()));
    }
    std::uint64_t readSinceCheck = 0;
    // The cancel callback is asked only after each 16 MiB read, so a smaller file is never
    // interrupted. With 1 MiB reads of a 40 MiB file, it is asked before the 17th and the 33rd
    // read.
    const archive::DataCompressor::Source read = [&](char* buffer, std::size_t size) -> long {
        // A large file is not read to its end after the user cancelled.
        if (readSinceCheck >= kCancelCheckBytes) {
            readSinceCheck = 0;
            if (m_cancelled && m_cancelled()) {
                m_wasCancelled = true;
                errno = ECANCELED;
                return -1;
            }
        }
        const long n = input.Read(buffer, size);
        // Errors and end of file add nothing to the count.
        readSinceCheck += n > 0 ? static_cast<std::uint64_t>(n) : 0;
        return n;
    };
    auto trailer = m_compressor->Write(read, writer, error);
    if (!trailer) {
        // A cancelled read reports "cancelled" instead of the compressor's error text.
        return Fail(m_wasCancelled ? Error("cancelled")
                                   : Error{error.code, source + ": " + error.text});
    }
    // The header and compressed data, counted from the record's start.
    trailer->lengthBeforeTrailer = writer.Position() - item.recordOffset;
    if (!writer.Append(archive::EncodeTrailer(*trailer, check)) || !writer.Flush()) {
        return Fail(SystemFailure("cannot write " + m_path.native()));
    }
    // The size stored is what the compressor took in, not what the file's status said.
    item.size = trailer->originalSize;
    item.recordLength = writer.Position() - item.recordOffset;
    // Kept for the caller: AddFile may refuse the item on it, and the caller can read it
    // afterwards.
    m_lastItemChanged = input.ChangedWhileRead(item.size);
    m_lastItemIdentity = input.Identity();
    return true;
}

// Refuses empty names, names over kMaxNameLength bytes and names holding a NUL, before anything is
// written.
bool CZipEx::CheckName(std::string_view name) {
    if (name.empty() || name.size() > archive::kMaxNameLength ||
        name.find('\0') != std::string_view::npos) {
        return Fail("the name \"" + std::string(name) + "\" cannot be stored");
    }
    return true;
}

// m_dataEnd is not moved here: it already points past the last accepted record.
void CZipEx::CutOffPartialRecord() {
    // Whatever part of the record reached the file is cut off again.
    if (::ftruncate(m_fd.Get(), static_cast<off_t>(m_dataEnd)) != 0) {
        // The next PrepareForAppending then tries the truncation again.
        m_tailTrimmed = false;
    }
}

// The reader is rebuilt so that its file size covers the new record and the item can be read back
// at once.
void CZipEx::CompleteRecord(ItemInfo item) {
    m_dataEnd = item.recordOffset + item.recordLength;
    m_writeback.Wrote(m_dataEnd);
    AppendItem(std::move(item));
    m_reader =
        std::make_unique<archive::RecordReader>(m_fd.Get(), m_dataEnd, m_header.RecordSeed());
}

// The per-item outcomes are cleared, and the name is checked before the file is prepared, so a bad
// name changes nothing.
bool CZipEx::BeginAdding(std::string_view name) {
    m_lastError = {};
    m_wasCancelled = m_lastItemChanged = false;
    m_lastItemIdentity = {};
    return CheckName(name) && PrepareForAppending();
}

int CZipEx::AddFile(const fs::path& source, std::string_view name, IfChanged ifChanged) {
    if (!BeginAdding(name)) {
        return 0;
    }
    ItemInfo item;
    item.name = name;
    std::optional<ItemInfo> attributes;
    const std::uint64_t start = m_dataEnd;
    if (!WriteRecord(source, item, attributes)) {
        CutOffPartialRecords(start);
        return 0;
    }
    // The record is written whole before the change is known; refusing removes it again but leaves
    // m_lastItemChanged set for the caller.
    if (m_lastItemChanged && ifChanged == IfChanged::Refuse) {
        CutOffPartialRecords(start);
        Fail("the file changed while it was read");
        return 0;
    }
    CompleteRecords(std::move(attributes), std::move(item));
    return 1;
}

int CZipEx::AddFromStatus(const struct stat& status, std::string_view name,
                          const archive::ItemAttributes& attributes) {
    if (!BeginAdding(name)) {
        return 0;
    }
    ItemInfo item;
    item.name = name;
    archive::ItemSource input;
    // TakeStatus refuses a status of a kind it does not handle.
    if (!input.TakeStatus(status, item, attributes)) {
        return Fail(item.name + " is neither a folder, a FIFO nor a device");
    }
    std::optional<ItemInfo> attributesItem;
    const std::uint64_t start = m_dataEnd;
    if (!WriteAttributes(attributes, item, attributesItem) ||
        !WriteRecordFrom(input, item.name, item)) {
        CutOffPartialRecords(start);
        return 0;
    }
    CompleteRecords(std::move(attributesItem), std::move(item));
    return 1;
}

int CZipEx::AddHardLink(const struct stat& status, std::string_view name,
                        std::string_view firstName) {
    if (!BeginAdding(name)) {
        return 0;
    }
    // The item a restore will find for it: the last file of that name.
    if (FirstItemNamed(std::string(firstName), static_cast<int>(m_items.Size())) < 0) {
        return Fail("no file " + std::string(firstName) + " in the backup file for " +
                    std::string(name) + " to be a second name of");
    }
    ItemInfo item;
    item.name = name;
    archive::ItemSource input;
    input.TakeHardLink(status, firstName, item);
    if (!WriteRecordFrom(input, item.name, item)) {
        // WriteRecordFrom left m_dataEnd where the record began, so the truncation removes exactly
        // the partial record.
        CutOffPartialRecord();
        return 0;
    }
    // Hard links get no attributes record; their identity is taken from the status passed in.
    m_lastItemIdentity = FileIdentity::Of(status);
    CompleteRecord(std::move(item));
    return 1;
}

int CZipEx::AddPacked(archive::PackedItem packed, IfChanged ifChanged) {
    if (!BeginAdding(packed.item.name)) {
        return 0;
    }
    // The file is prepared for appending before a failed or changed packing is reported.
    if (!packed.Packed()) {
        return Fail(std::move(packed.error));
    }
    if (packed.changedWhileRead && ifChanged == IfChanged::Refuse) {
        // Set so the caller can tell a refused change from another failure.
        m_lastItemChanged = true;
        return Fail("the file changed while it was read");
    }
    if (packed.Raw()) {
        // Raw bytes are compressed here, with the archive's own compressor.
        archive::CompressRaw(packed, *m_compressor);
        if (!packed.Packed()) {
            return Fail(std::move(packed.error));
        }
    }
    ItemInfo& item = packed.item;
    std::optional<ItemInfo> attributes;
    const std::uint64_t start = m_dataEnd;
    if (!WriteAttributes(packed.attributes, item, attributes)) {
        CutOffPartialRecords(start);
        return 0;
    }
    if (!WritePreparedRecord(item, packed.data, packed.trailer)) {
        CutOffPartialRecords(start);
        return 0;
    }
    m_lastItemChanged = packed.changedWhileRead;
    m_lastItemIdentity = packed.identity;
    CompleteRecords(std::move(attributes), std::move(item));
    return 1;
}

// Writes header, data and trailer in one positioned write at m_dataEnd. For a 40-byte header and
// 1000 data bytes, lengthBeforeTrailer is 1040 and recordLength is 1040 plus the trailer's size.
bool CZipEx::WritePreparedRecord(ItemInfo& item, const std::string& data,
                                 archive::Trailer& trailer) {
    item.recordOffset = m_dataEnd;
    std::uint32_t check = 0;
    const std::string header = archive::EncodeRecordHeader(item, m_header.RecordSeed(), check);
    trailer.lengthBeforeTrailer = header.size() + data.size();
    const std::string encodedTrailer = archive::EncodeTrailer(trailer, check);
    if (!archive::WriteAllAt(m_fd.Get(), m_dataEnd, {header, data, encodedTrailer})) {
        return Fail(SystemFailure("cannot write " + m_path.native()));
    }
    item.recordLength = trailer.lengthBeforeTrailer + encodedTrailer.size();
    return true;
}

int CZipEx::AddGroup(archive::PackedGroup group) {
    // Refused before BeginAdding, so an empty group leaves the file untouched.
    if (group.members.empty()) {
        return Fail("an empty group of items cannot be stored");
    }
    if (!BeginAdding(group.record.name)) {
        return 0;
    }
    // Every member name is checked before the group's record is written.
    for (const ItemInfo& member : group.members) {
        if (!CheckName(member.name)) {
            return 0;
        }
    }
    ItemInfo& record = group.record;
    if (!WritePreparedRecord(record, group.data, group.trailer)) {
        CutOffPartialRecord();
        return 0;
    }
    // Like CompleteRecord, but each member enters the table with the group's offset and length.
    m_dataEnd = record.recordOffset + record.recordLength;
    m_writeback.Wrote(m_dataEnd);
    for (ItemInfo& member : group.members) {
        member.recordOffset = record.recordOffset;
        member.recordLength = record.recordLength;
        AppendItem(std::move(member));
    }
    m_reader =
        std::make_unique<archive::RecordReader>(m_fd.Get(), m_dataEnd, m_header.RecordSeed());
    return 1;
}

bool CZipEx::SyncFile() {
    // The background syncs first: one of them may have been the one told of a failed write-back.
    const int background = m_writeback.Settle();
    if (background != 0) {
        errno = background;
        return false;
    }
    return ::fdatasync(m_fd.Get()) == 0;
}

bool CZipEx::WriteIndexAndSync() {
    // Reading never changes the file: only an archive created or added to gets a new index.
    const bool changed = m_created || m_changed || m_items.Size() != m_itemsAtOpen;
    // Nothing is written to a read-only or unchanged archive, or to one that never got a header.
    if (!m_writable || !changed || m_headerMissing) {
        return true;
    }
    if (!m_indexCurrent) {
        archive::AppendWriter writer(m_fd.Get(), m_dataEnd);
        // The truncation drops any index already past m_dataEnd before the new one is written.
        if (::ftruncate(m_fd.Get(), static_cast<off_t>(m_dataEnd)) != 0 ||
            !archive::WriteIndex(writer, m_items, m_dataEnd) || !writer.Flush() || !SyncFile()) {
            Fail(SystemFailure("cannot write the index of " + m_path.native()));
            // Part of an index would read as a damaged one: the file ends after its last item
            // instead, and opening finds every item by its record.
            CutOffPartialRecord();
            return false;
        }
        m_indexCurrent = true;
        // A later append must cut this index off again before new records.
        m_tailTrimmed = false;  // the index follows the data now
        // The reader's file size now includes the index.
        m_reader->SetFileSize(writer.Position());
    }
    // Only once the index and the footer are on the disk may the header say the archive was
    // closed: a crash before leaves an unclosed archive, never one that reads as cut short.
    if (!m_header.closed && !MarkClosed(true)) {
        return Fail(SystemFailure("cannot write the header of " + m_path.native()));
    }
    return true;
}

// Sets or clears the closed flag on disk with the rest of m_header; majorVersion changes in memory
// only once the rewrite is synced.
bool CZipEx::MarkClosed(bool closed) {
    archive::FileHeader header = m_header;
    header.closed = closed;
    // Until the new header is known to be on the disk the flag may be set there, so the next
    // change clears it (again) first. The header is rewritten whole in one write; it lies in the
    // file's first sector, which a disk writes all or nothing.
    m_header.closed = true;
    if (!archive::WriteAllAt(m_fd.Get(), 0, archive::EncodeFileHeader(header)) || !SyncFile()) {
        return false;
    }
    m_header.closed = closed;
    m_header.majorVersion = archive::kMajorVersion;
    return true;
}

// The index is written but the archive stays open; the next add truncates it again.
int CZipEx::Flush() {
    if (!m_fd.Valid()) {
        return Fail("no backup file is open");
    }
    return WriteIndexAndSync() ? 1 : 0;
}

int CZipEx::SyncData() {
    if (!m_fd.Valid()) {
        return Fail("no backup file is open");
    }
    // A read-only archive reports success without syncing.
    if (m_writable && !SyncFile()) {
        return Fail(SystemFailure("cannot flush " + m_path.native()));
    }
    return 1;
}

// A closed archive returns 1 at once.
int CZipEx::Close() {
    if (!m_fd.Valid()) {
        return 1;
    }
    const bool ok = WriteIndexAndSync();
    if (m_created) {
        // A created archive's folder is synced even when the index failed, so the file's name
        // lasts either way.
        SyncParentFolder(m_path);
    }
    // The archive is closed even when 0 is returned, and m_lastError then tells why.
    ResetVariables();
    return ok ? 1 : 0;
}

int CZipEx::FindZipItem(std::string_view name) const {
    return m_items.Find(name);
}

// Returns a copy of the item, or nullopt for an index out of range.
std::optional<ItemInfo> CZipEx::GetItemInfo(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_items.Size()) {
        return std::nullopt;
    }
    return m_items.At(static_cast<std::size_t>(index));
}

ItemKind CZipEx::GetItemKind(int index) const {
    return m_items.KindAt(static_cast<std::size_t>(index));
}

// Sets per-call fields in m_extraction, runs the extraction and then resets them on success and on
// failure alike. The attributes pointer refers to the local `attributes`, and it is cleared before
// the function returns.
int CZipEx::Extract(int index, const fs::path& path, bool belowFolder, bool newNameOnly) {
    m_lastError = {};
    m_lastItemError = {};
    const auto item = GetItemInfo(index);
    if (!item || !m_reader) {
        return Fail("no item " + std::to_string(index) + " in the backup file");
    }
    Error error;
    m_extraction->newNamesOnly = newNameOnly;
    m_extraction->nameTaken = false;
    const auto attributes = AttributesOf(index);
    m_extraction->attributes = attributes ? &*attributes : nullptr;
    // A second name first resolves the file it names; nothing is written when that fails.
    const bool ok =
        (item->kind != ItemKind::HardLink || PrepareSecondName(index, *item, error)) &&
        (belowFolder ? archive::ExtractItemBelow(*m_reader, *item, path, error, m_extraction.get())
                     : archive::ExtractItem(*m_reader, *item, path, error, m_extraction.get()));
    m_extraction->newNamesOnly = false;
    m_extraction->firstName.Reset();
    m_extraction->bytesOf = nullptr;
    m_extraction->attributes = nullptr;
    // m_linkNext serves one extraction only.
    m_linkNext.reset();
    if (ok) {
        // The target, whether it was below a folder, the item index and what the extraction wrote
        // are recorded.
        m_lastWritten = {path, belowFolder, index, m_extraction->written};
        return 1;
    }
    m_lastItemError = error;
    // The item's own error stays in m_lastItemError, and the name is prefixed only in m_lastError.
    return Fail({error.code, item->name + ": " + error.text});
}

// The first of two steps for a folder item: it makes the folder, and FinishItemFolder applies the
// metadata later.
archive::FolderOutcome CZipEx::MakeItemFolder(int index, const fs::path& path, bool belowFolder,
                                              archive::MadeFolder& made) {
    m_lastError = {};
    m_lastItemError = {};
    const auto item = GetItemInfo(index);
    if (!item || !m_reader || item->kind != archive::ItemKind::Folder) {
        Fail("no folder item " + std::to_string(index) + " in the backup file");
        return archive::FolderOutcome::kFailed;
    }
    Error error;
    const archive::FolderOutcome outcome = archive::MakeFolderItem(
        *m_reader, *item, path, belowFolder, made, error, m_extraction.get());
    if (outcome == archive::FolderOutcome::kFailed) {
        m_lastItemError = error;
        Fail({error.code, item->name + ": " + error.text});
    }
    return outcome;
}

// Needs no reader: only metadata, including the attributes record, is applied to the folder made
// before.
int CZipEx::FinishItemFolder(int index, const fs::path& path, bool belowFolder,
                             const archive::MadeFolder& made) {
    m_lastError = {};
    m_lastItemError = {};
    const auto item = GetItemInfo(index);
    if (!item || item->kind != archive::ItemKind::Folder) {
        return Fail("no folder item " + std::to_string(index) + " in the backup file");
    }
    Error error;
    const auto attributes = AttributesOf(index);
    m_extraction->attributes = attributes ? &*attributes : nullptr;
    const bool finished =
        archive::FinishFolderItem(*item, path, belowFolder, made, error, m_extraction.get());
    m_extraction->attributes = nullptr;
    if (finished) {
        return 1;
    }
    m_lastItemError = error;
    return Fail({error.code, item->name + ": " + error.text});
}

std::optional<std::string> CZipEx::FirstNameOf(int index) {
    const auto item = GetItemInfo(index);
    // Only a hard link item has a first name.
    if (!item || item->kind != ItemKind::HardLink || !m_reader) {
        Fail("no second name of a file at item " + std::to_string(index));
        return std::nullopt;
    }
    Error error;
    auto first = ReadFirstName(*item, error);
    if (!first) {
        Fail({error.code, item->name + ": " + error.text});
    }
    return first;
}

// A hard link's data is the name of its first file.
std::optional<std::string> CZipEx::ReadFirstName(const ItemInfo& item, Error& error) {
    // A size of 0 or over kMaxNameLength is refused before any data is read.
    if (item.size == 0 || item.size > archive::kMaxNameLength) {
        error = "damaged item: a second name of " + std::to_string(item.size) + " bytes";
        return std::nullopt;
    }
    std::string first;
    const auto append = [&](std::string_view bytes) {
        first.append(bytes);
        return true;
    };
    if (!m_reader->ReadData(item, append, error)) {
        return std::nullopt;
    }
    // The name is refused when a NUL shows up in its decoded bytes.
    if (first.find('\0') != std::string::npos) {
        error = "damaged item: a name with a NUL byte";
        return std::nullopt;
    }
    return first;
}

// -1 for an item out of range, one that is not a hard link, or a first name that cannot be read or
// found.
int CZipEx::FirstItemOf(int index) {
    const auto item = GetItemInfo(index);
    Error error;
    const auto firstName = item.has_value() && item->kind == ItemKind::HardLink && m_reader
                               ? ReadFirstName(*item, error)
                               : std::nullopt;
    return firstName ? FirstItemNamed(*firstName, index) : -1;
}

// The regular file of that name with the highest index below `before`.
int CZipEx::FirstItemNamed(const std::string& name, int before) const {
    const auto isFile = [&](int i) {
        return m_items.KindAt(static_cast<std::size_t>(i)) == ItemKind::RegularFile &&
               m_items.NameAt(static_cast<std::size_t>(i)) == name;
    };
    // Mostly the newest item of the name; a name stored again later, or as a folder, is looked
    // past.
    const int newest = FindZipItem(name);
    if (newest >= 0 && newest < before && isFile(newest)) {
        return newest;
    }
    // `before` is clamped to the item count. With "a" stored as a file at 0 and a folder at 1, and
    // before 2, the scan passes 1 and returns 0.
    for (int i = std::min(before, static_cast<int>(m_items.Size())) - 1; i >= 0; --i) {
        if (isFile(i)) {
            return i;
        }
    }
    return -1;
}

// Resolves the file a hard link names and prepares m_extraction for it: either a descriptor for
// its file already restored, or its bytes and attributes to be written anew.
bool CZipEx::PrepareSecondName(int index, const ItemInfo& item, Error& error) {
    const auto firstName = ReadFirstName(item, error);
    if (!firstName) {
        return false;
    }
    const int first = FirstItemNamed(*firstName, index);
    if (first < 0) {
        error = "the file it is another name of, " + *firstName +
                ", is not in the backup file before it";
        return false;
    }
    // Copied into a member because m_extraction->bytesOf points at it beyond this call.
    m_secondNameBytes = m_items.At(static_cast<std::size_t>(first));
    const ItemInfo& firstItem = *m_secondNameBytes;
    // When the first file was the one m_linkNext recorded, its written file is opened, and the
    // result rests on that open succeeding.
    if (m_linkNext && m_linkNext->index == first) {
        m_extraction->firstName =
            archive::OpenWrittenFile(firstItem, m_linkNext->path, m_linkNext->belowFolder,
                                     m_linkNext->file, error, m_extraction.get());
        return m_extraction->firstName.Valid();
    }
    m_extraction->bytesOf = &firstItem;
    // A file of its own, with what its first name had beyond its metadata: the file's own.
    m_secondNameAttributes = AttributesOf(first);
    m_extraction->attributes = m_secondNameAttributes ? &*m_secondNameAttributes : nullptr;
    return true;
}

bool CZipEx::HasAttributes(int index) const {
    // Item 0 has nothing before it.
    if (index <= 0 || static_cast<std::size_t>(index) >= m_items.Size()) {
        return false;
    }
    const auto position = static_cast<std::size_t>(index);
    // Right before it in the file too: nothing damaged or skipped lies between the two (in a
    // group, the member before it).
    const std::uint32_t member = m_items.MemberAt(position);
    // Own records must abut: attributes at 100 to 160 fit an item record at 160, not at 200. Group
    // members must be consecutive members sharing one record offset.
    const bool adjacent =
        member == archive::kOwnRecord
            ? m_items.MemberAt(position - 1) == archive::kOwnRecord &&
                  m_items.RecordEndAt(position - 1) == m_items.RecordOffsetAt(position)
            : member > 0 && m_items.MemberAt(position - 1) == member - 1 &&
                  m_items.RecordOffsetAt(position - 1) == m_items.RecordOffsetAt(position);
    // The item before must be an attributes item of the same name.
    return m_items.KindAt(position - 1) == ItemKind::Attributes &&
           m_items.NameAt(position - 1) == m_items.NameAt(position) && adjacent;
}

std::optional<archive::ItemAttributes> CZipEx::AttributesOf(int index) {
    if (!HasAttributes(index) || !m_reader) {
        return std::nullopt;
    }
    const ItemInfo record = m_items.At(static_cast<std::size_t>(index) - 1);
    std::string bytes;
    Error error;
    const auto append = [&](std::string_view data) {
        bytes.append(data);
        return true;
    };
    std::optional<archive::ItemAttributes> attributes;
    // A record above kMaxAttributesBytes is not read; its attributes count as damaged.
    if (record.size <= kMaxAttributesBytes && m_reader->ReadData(record, append, error)) {
        attributes = archive::DecodeAttributes(bytes);
    }
    // The notice goes out only while a run has a notice list.
    if (!attributes && m_extraction->notices) {
        // The item is restored without them, and the run says so.
        const std::string text = "File \"" + record.name +
                                 "\": what it had beyond its owner, mode and time (extended "
                                 "attributes, ACLs, flags) is damaged in the backup file and was "
                                 "not kept" +
                                 (!error.Failed() ? std::string() : " (" + error.text + ")");
        m_extraction->notices->AddLine(text);
    }
    return attributes;
}

// Set by the last extraction when the target name was already taken.
bool CZipEx::LastNameTaken() const {
    return m_extraction->nameTaken;
}

// The writers from NewItemWriters share this run's way and notices, so the run should be started
// before they are made.
void CZipEx::StartExtractionRun() {
    m_extraction->folders.Clear();
    m_extraction->way = std::make_shared<archive::RestoreWay>();
    m_extraction->notices = std::make_shared<archive::MetadataNotices>();
}

int CZipEx::HoldChosenFolder(const fs::path& folder) {
    m_lastError = {};
    m_lastItemError = {};
    // Starts a run on demand when none is active.
    if (!m_extraction->way) {
        StartExtractionRun();
    }
    Error error;
    if (m_extraction->way->ChosenFolder(folder, error) < 0) {
        m_lastItemError = error;
        return Fail(error);
    }
    return 1;
}

int CZipEx::SyncChosenFileSystems() const {
    // Without a run there is nothing to sync, and it returns 1.
    return !m_extraction->way || m_extraction->way->SyncChosenFileSystems() ? 1 : 0;
}

bool CZipEx::HoldsChosenFolderOf(const std::string& shown) const {
    return m_extraction->way && m_extraction->way->HoldsChosenFolderOf(shown);
}

// The notices are kept, so TakeExtractionNotices can still collect them after the run ends.
void CZipEx::EndExtractionRun() {
    m_extraction->folders.Clear();
    m_extraction->way.reset();
}

// Only reports on the target: kRefused with `reason` for an item out of range, otherwise
// ProbeTarget's verdict.
archive::TargetState CZipEx::ProbeItemTarget(int index, const fs::path& path, bool belowFolder,
                                             Error& reason, archive::ProbedEntry* entry) {
    const auto item = GetItemInfo(index);
    if (!item) {
        reason = "no item " + std::to_string(index) + " in the backup file";
        return archive::TargetState::kRefused;
    }
    return archive::ProbeTarget(*item, path, belowFolder, reason, m_extraction.get(), entry);
}

std::vector<std::string> CZipEx::TakeExtractionNotices() {
    // Empty when no run has made a notice list.
    return m_extraction->notices ? m_extraction->notices->Take() : std::vector<std::string>();
}

int CZipEx::SyncExtracted() {
    Error error;
    // Finishes the syncs the extractions left pending.
    return m_extraction->syncs.Finish(error) ? 1 : Fail(std::move(error));
}

// Keeps a reference to the archive and its own reader on the archive's descriptor, so it must not
// be used after that archive is closed or destroyed.
CZipEx::NewItemWriter::NewItemWriter(const CZipEx& archive,
                                     std::unique_ptr<archive::RecordReader> reader,
                                     std::unique_ptr<archive::ExtractionState> state)
    : m_archive(archive), m_reader(std::move(reader)), m_state(std::move(state)) {}

CZipEx::NewItemWriter::~NewItemWriter() = default;

CZipEx::NewItemWriter::Outcome CZipEx::NewItemWriter::Write(int index, const fs::path& path,
                                                            bool belowFolder) {
    const auto item = m_archive.GetItemInfo(index);
    // A large file is synced on its own, which this writer leaves to the usual way.
    if (!item || !archive::NeedsFileSystemSync(*item) ||
        (belowFolder && !archive::IsNameSafeUnderFolder(item->name))) {
        return Outcome::kFailed;
    }
    Error error;
    m_state->nameTaken = false;
    const bool ok = belowFolder
                        ? archive::ExtractItemBelow(*m_reader, *item, path, error, m_state.get())
                        : archive::ExtractItem(*m_reader, *item, path, error, m_state.get());
    if (ok) {
        return Outcome::kWritten;
    }
    // Since the writer takes new names only, a taken name is told apart from a failure.
    return m_state->nameTaken ? Outcome::kNameTaken : Outcome::kFailed;
}

std::vector<std::unique_ptr<CZipEx::NewItemWriter>> CZipEx::NewItemWriters(
    std::size_t count) const {
    std::vector<std::unique_ptr<NewItemWriter>> writers;
    if (!m_reader) {
        return writers;
    }
    // Shared by every writer, so a folder cleared by one is not read again by the others.
    const auto cleared = std::make_shared<archive::ClearedInRun>();
    // The writers take turns at the items of the same groups: each group is decoded about once.
    const auto groups = std::make_shared<archive::GroupCache>();
    for (std::size_t i = 0; i < count; ++i) {
        // Each writer gets its own state and reader, so they can run at the same time; only the
        // cleared folders, the group cache, the way and the notices are shared.
        auto state = std::make_unique<archive::ExtractionState>();
        state->newNamesOnly = true;
        state->keepWritten = false;
        state->cleared = cleared;
        state->way = m_extraction->way;
        state->notices = m_extraction->notices;
        writers.push_back(std::unique_ptr<NewItemWriter>(
            new NewItemWriter(*this,
                              std::make_unique<archive::RecordReader>(
                                  m_fd.Get(), m_reader->FileSize(), m_reader->RecordSeed(), groups),
                              std::move(state))));
    }
    return writers;
}

// Extracts to exactly `target`.
int CZipEx::GetItemFile(int index, const fs::path& target, bool newNameOnly) {
    return Extract(index, target, false, newNameOnly);
}

int CZipEx::GetItemFileUnder(int index, const fs::path& folder, bool newNameOnly) {
    const auto item = GetItemInfo(index);
    if (!item) {
        return Fail("no item " + std::to_string(index) + " in the backup file");
    }
    // Checked before anything is created: a refused name leaves no trace, not even the folder.
    if (!archive::IsNameSafeUnderFolder(item->name)) {
        m_lastItemError = "the name would leave the folder " + folder.native();
        return Fail("the name \"" + item->name + "\" would leave the folder " + folder.native());
    }
    return Extract(index, folder, true, newNameOnly);
}

// Returns the items that fail verification, sorted by index; empty with no reader.
std::vector<CZipEx::VerifyFailure> CZipEx::Verify(unsigned threads) {
    if (!m_reader) {
        return {};
    }
    // Each thread takes the next stretch of items and reads it in order with a reader of its own,
    // which reads ahead: small items cost a call for many, not one each.
    constexpr std::size_t kStretch = 512;
    constexpr std::size_t kReadAhead = 1u << 20;
    const std::size_t total = m_items.Size();
    // Without a thread count, 1 to 4 threads are used, and a hardware count of 0 gives 1.
    threads = threads != 0 ? threads : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // No more threads than stretches: for 1200 items, at most 3. With no items the count is 0 and
    // the calling thread runs alone.
    threads =
        static_cast<unsigned>(std::min<std::size_t>(threads, (total + kStretch - 1) / kStretch));
    std::atomic<std::size_t> next{0};
    // A group's members may fall into two threads' stretches: decoded once for both.
    const auto groups = std::make_shared<archive::GroupCache>();
    // One list per worker, so threads never share a vector.
    std::vector<std::vector<VerifyFailure>> found(std::max(threads, 1u));
    std::vector<std::exception_ptr> thrown(found.size());
    const auto work = [&](std::size_t worker) {
        try {
            archive::RecordReader reader(m_fd.Get(), m_reader->FileSize(), m_reader->RecordSeed(),
                                         groups);
            reader.ReadAhead(kReadAhead);
            // fetch_add hands out each stretch start once; a worker stops when the next start
            // passes the total.
            for (std::size_t start; (start = next.fetch_add(kStretch)) < total;) {
                for (std::size_t i = start; i < std::min(total, start + kStretch); ++i) {
                    Error error;
                    if (!archive::VerifyItem(reader, m_items.At(i), error)) {
                        found[worker].push_back({static_cast<int>(i), std::move(error)});
                    }
                }
            }
        } catch (...) {
            thrown[worker] = std::current_exception();
            // A failing worker moves the counter to the end, so the others stop at their next
            // claim.
            next = total;  // the others stop too
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t worker = 1; worker < found.size(); ++worker) {
            helpers.emplace_back(work, worker);
        }
        // The calling thread is worker 0; leaving the block joins the jthreads.
        work(0);
    }
    for (const std::exception_ptr& exception : thrown) {
        if (exception) {
            // The first exception in worker order is rethrown once all threads have ended.
            std::rethrow_exception(exception);
        }
    }
    std::vector<VerifyFailure> failures;
    for (std::vector<VerifyFailure>& some : found) {
        std::move(some.begin(), some.end(), std::back_inserter(failures));
    }
    std::sort(failures.begin(), failures.end(),
              [](const VerifyFailure& a, const VerifyFailure& b) { return a.index < b.index; });
    return failures;
}

int CZipEx::VerifyItem(int index) {
    const auto item = GetItemInfo(index);
    if (!item || !m_reader) {
        return Fail("no item " + std::to_string(index) + " in the backup file");
    }
    Error error;
    // Uses the archive's shared reader, without read-ahead.
    if (!archive::VerifyItem(*m_reader, *item, error)) {
        return Fail({error.code, item->name + ": " + error.text});
    }
    return 1;
}

std::uint64_t CZipEx::GetItemFileSize(int index) const {
    const auto item = GetItemInfo(index);
    // 0 both for an empty item and for an index out of range.
    return item ? item->size : 0;
}

std::string CZipEx::GetItemFileName(int index) const {
    return std::string(GetItemNameView(index));
}

// The view points into the item table and holds only until the table changes; it is empty for an
// index out of range.
std::string_view CZipEx::GetItemNameView(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_items.Size()) {
        return {};
    }
    return m_items.NameAt(static_cast<std::size_t>(index));
}

fs::path CZipEx::GetZipFileName() const {
    return m_path;
}

std::uint64_t CZipEx::GetZipFileSizeEx() const {
    // The file's current size from fstat, index included; 0 when nothing is open.
    return m_fd.Valid() ? FileSize(m_fd.Get()) : 0;
}

int CZipEx::GetNrOfFiles() const {
    return static_cast<int>(m_items.Size());
}

std::int64_t CZipEx::GetZipCreationTime() const {
    // For an archive opened without a header this is its modification time.
    return m_header.creationTime;
}

}  // namespace tkw
