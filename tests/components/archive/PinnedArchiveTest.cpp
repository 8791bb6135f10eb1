// The archives in pinned/ were written once by the program (PinnedArchiveWriter.cpp tells how) and
// are never rewritten: users hold backups in this format, so every build must read these files
// exactly as below. A second reader, written from docs/FORMAT.md alone, walks the same bytes, so
// the document and the code cannot drift apart unnoticed.
#include <gtest/gtest.h>
#include <xxhash.h>
#include <zstd.h>

#include <cstring>
#include <optional>

#include "components/archive/ByteCodec.h"
#include "components/archive/Format.h"
#include "components/archive/ZipEx.h"
#include "tests/components/archive/ArchiveTestSupport.h"
#include "tests/components/archive/PinnedItems.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using archive::ItemKind;
using test::PinnedItem;
using IndexState = CZipEx::IndexState;
using NameSource = CZipEx::LostItem::NameSource;

// The folder of pinned files, given by the build through TARNWICK_PINNED_DIR.
const fs::path kPinned = TARNWICK_PINNED_DIR;

// Facts of the pinned files, as the writer printed them: the same items at the same offsets in
// format 1.0 and 1.1.
constexpr std::int64_t kCreated = 1796915002;
// The creation time stored in the 1.1 files' header; the 1.0 files carry kCreated.
constexpr std::int64_t kCreated11 = 1796997311;
// Records follow one another from offset 40, right after the 40-byte file header. Each offset is
// the previous one plus its length: 40 + 174 = 214, and so on to 9232 + 151 = 9383, where the
// index starts.
constexpr std::uint64_t kRecordOffsets[] = {40, 214, 325, 467, 871, 9232};
constexpr std::uint64_t kRecordLengths[] = {174, 111, 142, 404, 8361, 151};
constexpr std::uint64_t kIndexOffset = 9383;
// The index frame and the 40-byte footer take 9673 - 9383 = 290 bytes.
constexpr std::uint64_t kItemsFileSize = 9673;
// The torn files stop 9303 - 9232 = 71 bytes into the last record, whose full length is 151.
constexpr std::uint64_t kTornFileSize = 9303;

// Makes a name printable for SCOPED_TRACE. Bytes below 0x20 and from 0x7F up become \x followed by
// two upper-case hex digits (byte 0xE9 gives \xE9); all other bytes pass through unchanged.
std::string Escaped(std::string_view name) {
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        } else {
            text += c;
        }
    }
    return text;
}

// Reads the archive's items as the program does and checks each against what was written: name,
// kind, size, metadata, and the bytes (or link target) a restore writes.
void ExpectItems(CZipEx& zip, const std::vector<int>& kept, const fs::path& out) {
    // `kept` maps each archive index to a PinnedItems() index. An archive without item 3 therefore
    // checks its index 3 against pinned item 4.
    const std::vector<PinnedItem> items = test::PinnedItems();
    ASSERT_EQ(zip.GetNrOfFiles(), static_cast<int>(kept.size()));
    for (int index = 0; index < zip.GetNrOfFiles(); ++index) {
        const PinnedItem& expected = items[static_cast<std::size_t>(kept[index])];
        SCOPED_TRACE("item " + std::to_string(index) + ": " + Escaped(expected.name));
        EXPECT_EQ(zip.GetItemFileName(index), expected.name);
        EXPECT_EQ(zip.GetItemFileSize(index), expected.content.size());
        const archive::ItemInfo info = *zip.GetItemInfo(index);
        EXPECT_EQ(info.kind, expected.kind);
        EXPECT_EQ(info.mode, expected.mode);
        EXPECT_EQ(info.mtimeSeconds, expected.mtimeSeconds);
        EXPECT_EQ(info.mtimeNanoseconds, expected.mtimeNanoseconds);
        EXPECT_EQ(info.uid, test::kPinnedUid);
        EXPECT_EQ(info.gid, test::kPinnedGid);
        // Offsets are taken from the pinned item, not the archive index: a dropped record shifts
        // the indices but not where records sit in the file.
        EXPECT_EQ(info.recordOffset, kRecordOffsets[kept[index]]);
        EXPECT_EQ(info.recordLength, kRecordLengths[kept[index]]);

        // Each item restores into a folder of its own, so the two items of the notes name never
        // overwrite each other.
        const fs::path folder = out / std::to_string(index);
        ASSERT_EQ(zip.GetItemFileUnder(index, folder), 1) << zip.GetLastError();
        const fs::path restored = folder / fs::path(expected.name).relative_path();
        if (expected.kind == ItemKind::SymbolicLink) {
            EXPECT_EQ(fs::read_symlink(restored).native(), expected.content);
        } else {
            EXPECT_TRUE(test::ReadFileBytes(restored) == expected.content) << "content differs";
        }
    }
    EXPECT_TRUE(zip.Verify().empty());
}

// One pinned file's expected recovery report, field by field as ExpectReport compares them.
struct ExpectedReport {
    bool recovered;
    IndexState index;
    bool tornTailDropped;
    std::uint64_t tornTailOffset;
    std::uint64_t tornTailBytes;
    std::vector<CZipEx::SkippedRegion> skippedRegions;
    std::vector<CZipEx::LostItem> lostItems;
    bool lostItemsExact;
    std::uint64_t bytesCutOnAppend;
};

void ExpectReport(const CZipEx::RecoveryReport& report, const ExpectedReport& expected) {
    EXPECT_EQ(report.recovered, expected.recovered);
    EXPECT_EQ(report.index, expected.index);
    // None of the pinned files lacks its header.
    EXPECT_FALSE(report.headerMissing);
    EXPECT_EQ(report.tornTailDropped, expected.tornTailDropped);
    EXPECT_EQ(report.tornTailOffset, expected.tornTailOffset);
    EXPECT_EQ(report.tornTailBytes, expected.tornTailBytes);
    ASSERT_EQ(report.skippedRegions.size(), expected.skippedRegions.size());
    // damagedBytes must equal the sum of the skipped regions' lengths; for the damaged-index files
    // that is the one region of 404 bytes.
    std::uint64_t damaged = 0;
    for (std::size_t i = 0; i < expected.skippedRegions.size(); ++i) {
        EXPECT_EQ(report.skippedRegions[i].offset, expected.skippedRegions[i].offset);
        EXPECT_EQ(report.skippedRegions[i].length, expected.skippedRegions[i].length);
        damaged += expected.skippedRegions[i].length;
    }
    EXPECT_EQ(report.damagedBytes, damaged);
    ASSERT_EQ(report.lostItems.size(), expected.lostItems.size());
    for (std::size_t i = 0; i < expected.lostItems.size(); ++i) {
        EXPECT_EQ(report.lostItems[i].recordOffset, expected.lostItems[i].recordOffset);
        EXPECT_EQ(report.lostItems[i].name, expected.lostItems[i].name);
        EXPECT_EQ(report.lostItems[i].nameSource, expected.lostItems[i].nameSource);
    }
    EXPECT_EQ(report.lostItemsExact, expected.lostItemsExact);
    EXPECT_EQ(report.bytesCutOnAppend, expected.bytesCutOnAppend);
    // FoundDamage is expected exactly when the index is damaged or cut, a torn tail was dropped,
    // or an item was lost. A missing index on its own does not count.
    EXPECT_EQ(report.FoundDamage(), expected.index == IndexState::kDamaged ||
                                        expected.index == IndexState::kCut ||
                                        expected.tornTailDropped || !expected.lostItems.empty());
}

TEST(PinnedArchive, EveryBuildReadsThePinnedFilesExactly) {
    const std::string newest = "/home/pin/notes.txt";
    // An intact file: nothing recovered, dropped or lost.
    const ExpectedReport intact{false, IndexState::kIntact, false, 0, 0, {}, {}, false, 0};
    // The writer was killed inside the last item's data: the newer copy of the notes is lost,
    // the older one is what a lookup finds.
    const ExpectedReport torn{true,
                              IndexState::kMissing,
                              true,
                              kRecordOffsets[5],
                              kTornFileSize - kRecordOffsets[5],
                              {},
                              {{kRecordOffsets[5], newest, NameSource::kItemHeader}},
                              false,
                              kTornFileSize - kRecordOffsets[5]};
    // The index fails its checks, and item 3 is no longer complete: the scan skips it, and the
    // index, which still decodes, names it.
    const ExpectedReport damaged{
        true,
        IndexState::kDamaged,
        false,
        0,
        0,
        {{kRecordOffsets[3], kRecordLengths[3]}},
        {{kRecordOffsets[3], "/home/pin/caf\xE9 bytes.bin", NameSource::kIndex}},
        true,
        kItemsFileSize - kIndexOffset};
    // The torn files drop the tail from 9232 to 9303 (71 bytes), and appending cuts the same 71
    // bytes. The damaged-index files skip item 3's 404 bytes at 467, and appending cuts the 290
    // bytes of index and footer. There `newestNotes` is 4, because dropping item 3 moves pinned
    // item 5 to index 4.
    const struct {
        const char* file;
        std::int64_t created;
        std::uint64_t size;
        std::vector<int> kept;  // of PinnedItems(), in the order listed
        int newestNotes;        // what a lookup of `newest` finds
        ExpectedReport report;
    } cases[] = {
        {"items.tkw", kCreated, kItemsFileSize, {0, 1, 2, 3, 4, 5}, 5, intact},
        {"torn-tail.tkw", kCreated, kTornFileSize, {0, 1, 2, 3, 4}, 0, torn},
        {"damaged-index.tkw", kCreated, kItemsFileSize, {0, 1, 2, 4, 5}, 4, damaged},
        {"items-1.1.tkw", kCreated11, kItemsFileSize, {0, 1, 2, 3, 4, 5}, 5, intact},
        {"torn-tail-1.1.tkw", kCreated11, kTornFileSize, {0, 1, 2, 3, 4}, 0, torn},
        {"damaged-index-1.1.tkw", kCreated11, kItemsFileSize, {0, 1, 2, 4, 5}, 4, damaged},
        // Closed, then cut right after the fifth item: the header tells this from a writer killed
        // there, and it is damage although no item is cut short.
        {"cut-1.1.tkw",
         kCreated11,
         kRecordOffsets[5],
         {0, 1, 2, 3, 4},
         0,
         {true, IndexState::kCut, false, 0, 0, {}, {}, false, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A copy: the checked-in file must never be opened for writing.
        test::TempDir temp;
        const fs::path copy = temp / c.file;
        fs::copy_file(kPinned / c.file, copy);
        const std::string before = test::ReadFileBytes(copy);
        // The size is checked first, so a pinned file altered on disk fails here before any later
        // check.
        ASSERT_EQ(before.size(), c.size);
        {
            // The archive closes when this scope ends, before the copy is compared with its
            // earlier bytes.
            CZipEx zip;
            ASSERT_EQ(zip.Open(copy), 1) << zip.GetLastError();
            EXPECT_EQ(zip.GetZipCreationTime(), c.created);
            ExpectReport(zip.GetRecoveryReport(), c.report);
            ExpectItems(zip, c.kept, temp / "out");
            EXPECT_EQ(zip.FindZipItem(newest), c.newestNotes);
        }
        // Opening, reading and restoring must leave the copy exactly as it was.
        EXPECT_TRUE(test::ReadFileBytes(copy) == before) << "reading changed the file";
    }
}

// --- A reader written from docs/FORMAT.md alone ---

class LittleEndian {
public:
    // Holds a reference to the bytes, which must outlive the reader; reading starts at `offset`.
    LittleEndian(const std::string& bytes, std::uint64_t offset) : m_bytes(bytes), m_pos(offset) {}
    // Reads `size` bytes as a little-endian number: bytes 34 12 give 0x1234. at() throws
    // std::out_of_range for a byte past the end.
    std::uint64_t Get(int size) {
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            value |= std::uint64_t{static_cast<unsigned char>(m_bytes.at(m_pos + i))} << (8 * i);
        }
        m_pos += static_cast<std::uint64_t>(size);
        return value;
    }
    // substr throws when the position is past the end and returns fewer bytes when the range runs
    // over. The position moves by `size` either way.
    std::string Bytes(std::uint64_t size) {
        std::string bytes = m_bytes.substr(m_pos, size);
        m_pos += size;
        return bytes;
    }
    std::uint64_t Position() const { return m_pos; }

private:
    const std::string& m_bytes;
    std::uint64_t m_pos;
};

// One item as the document lays it out. For a group member, offset and length are those of its
// group's record.
struct DocumentedItem {
    std::uint64_t offset, length, size;
    std::uint16_t kind;
    std::uint32_t mode;
    std::int64_t mtimeSeconds;
    std::uint32_t mtimeNanoseconds, uid, gid;
    std::string name;
    std::string data;  // decoded; empty when read from the index
};

// XXH32 with the given seed over `size` bytes starting at `from`.
std::uint32_t Xxh32(const std::string& bytes, std::uint64_t from, std::uint64_t size,
                    std::uint32_t seed) {
    return XXH32(bytes.data() + from, size, seed);
}

// The window a zstd frame asks its decoder for (RFC 8878, 3.1.1.1): the window descriptor's, or the
// content size in a single-segment frame.
std::uint64_t FrameWindowSize(const std::string& frame) {
    // Byte 4, right after the 4-byte magic, is the frame header descriptor. Bits 7-6 code the
    // content size field, bit 5 marks a single segment, and bits 1-0 code the dictionary ID's
    // size.
    const auto descriptor = static_cast<unsigned char>(frame.at(4));
    const int contentSizeFlag = descriptor >> 6;
    const bool singleSegment = (descriptor & 0x20) != 0;
    const int dictionaryIdBytes[] = {0, 1, 2, 4};
    // Without a single segment, byte 5 is the window descriptor: exponent in the top five bits,
    // mantissa in the low three. For example, 0x58 gives exponent 11, base 1 << 21 and mantissa 0,
    // which is 2 MiB; 0x59 adds base/8 for 2.25 MiB.
    if (!singleSegment) {
        const auto window = static_cast<unsigned char>(frame.at(5));
        const std::uint64_t base = std::uint64_t{1} << (10 + (window >> 3));
        return base + base / 8 * (window & 7);
    }
    // In a single-segment frame the window is the content size, which follows the dictionary ID;
    // code 0 then means a one-byte field.
    const int contentSizeBytes[] = {1, 2, 4, 8};
    LittleEndian r(frame, 5 + static_cast<std::uint64_t>(dictionaryIdBytes[descriptor & 3]));
    const std::uint64_t size = r.Get(contentSizeBytes[contentSizeFlag]);
    // The two-byte form stores the size minus 256.
    return contentSizeFlag == 1 ? size + 256 : size;
}

// One record at `at`, every field and check as the document gives it.
DocumentedItem ReadDocumentedRecord(const std::string& file, std::uint64_t at, std::uint32_t seed) {
    // Every documented field is checked with EXPECT, so a mismatch is reported without stopping
    // the read. The returned length includes the trailer.
    DocumentedItem item{};
    item.offset = at;
    LittleEndian r(file, at);
    EXPECT_EQ(r.Bytes(4), "TKWI");
    item.kind = static_cast<std::uint16_t>(r.Get(2));
    EXPECT_EQ(r.Get(2), 0u) << "reserved";
    const std::uint64_t nameLength = r.Get(4);
    item.mode = static_cast<std::uint32_t>(r.Get(4));
    item.mtimeSeconds = static_cast<std::int64_t>(r.Get(8));
    item.mtimeNanoseconds = static_cast<std::uint32_t>(r.Get(4));
    item.uid = static_cast<std::uint32_t>(r.Get(4));
    item.gid = static_cast<std::uint32_t>(r.Get(4));
    item.name = r.Bytes(nameLength);
    const auto headerCheck = static_cast<std::uint32_t>(r.Get(4));
    // XXH32 seeded with the archive seed over the 36 fixed bytes (magic 4, kind 2, reserved 2,
    // name length 4, mode 4, seconds 8, nanoseconds 4, uid 4, gid 4) and the name.
    EXPECT_EQ(headerCheck, Xxh32(file, at, 36 + nameLength, seed)) << "header check";

    std::uint64_t chunks = 0;
    // Chunks run until a pair of zero lengths. Each chunk is its stored length, its original
    // length, then its frame.
    while (true) {
        const std::uint64_t stored = r.Get(4);
        const std::uint64_t original = r.Get(4);
        if (stored == 0 && original == 0) {
            break;
        }
        ++chunks;
        // Each chunk decodes to at most 32 MiB, its stored length stays within zstd's bound for
        // that size, and its frame asks for a window of no more than 32 MiB.
        EXPECT_LE(original, 32u << 20);
        EXPECT_LE(stored, ZSTD_compressBound(original));
        const std::string frame = r.Bytes(stored);
        EXPECT_LE(FrameWindowSize(frame), 1u << 25) << "the window a reader must allow";
        std::string data(original, '\0');
        EXPECT_EQ(ZSTD_decompress(data.data(), data.size(), frame.data(), frame.size()), original)
            << "one frame, exactly U bytes";
        item.data += data;
    }
    // The trailer starts right after the terminating zero pair. The record length it holds counts
    // bytes from `at` up to this point.
    const std::uint64_t trailer = r.Position();
    EXPECT_EQ(r.Bytes(4), "TKWE");
    EXPECT_EQ(r.Get(4), chunks);
    item.size = r.Get(8);
    EXPECT_EQ(item.size, item.data.size());
    EXPECT_EQ(r.Get(8), trailer - at) << "record length up to the trailer";
    const XXH128_hash_t hash = XXH3_128bits(item.data.data(), item.data.size());
    EXPECT_EQ(r.Get(8), hash.low64);
    EXPECT_EQ(r.Get(8), hash.high64);
    EXPECT_EQ(r.Get(4), 0u) << "reserved";
    // XXH32 over the trailer's first 44 bytes (4 + 4 + 8 + 8 + 16 + 4), seeded with the header
    // check, so the trailer check also depends on the header.
    EXPECT_EQ(r.Get(4), Xxh32(file, trailer, 44, headerCheck)) << "trailer check";
    // The whole record, the trailer's 48 bytes included; the caller adds this to reach the next
    // record.
    item.length = r.Position() - at;
    return item;
}

// The members of a group record (kind 9) as the document lays out its body, each checked by its
// own XXH3-128 and given its group's offset and length, as the index gives them.
std::vector<DocumentedItem> DocumentedMembers(const DocumentedItem& group) {
    // The body is "TKWG", a count of at least one, then each member's 56 fixed bytes, name and
    // bytes in turn.
    std::vector<DocumentedItem> members;
    LittleEndian r(group.data, 0);
    EXPECT_EQ(r.Bytes(4), "TKWG");
    const std::uint64_t count = r.Get(4);
    EXPECT_GE(count, 1u);
    for (std::uint64_t i = 0; i < count; ++i) {
        DocumentedItem member{};
        member.offset = group.offset;
        member.length = group.length;
        member.kind = static_cast<std::uint16_t>(r.Get(2));
        EXPECT_EQ(r.Get(2), 0u) << "reserved";
        member.mode = static_cast<std::uint32_t>(r.Get(4));
        member.mtimeSeconds = static_cast<std::int64_t>(r.Get(8));
        member.mtimeNanoseconds = static_cast<std::uint32_t>(r.Get(4));
        member.uid = static_cast<std::uint32_t>(r.Get(4));
        member.gid = static_cast<std::uint32_t>(r.Get(4));
        const std::uint64_t nameLength = r.Get(4);
        member.size = r.Get(8);
        // The member's XXH3-128, low half first, which is checked against its bytes below.
        const std::uint64_t low = r.Get(8);
        const std::uint64_t high = r.Get(8);
        member.name = r.Bytes(nameLength);
        member.data = r.Bytes(member.size);
        const XXH128_hash_t hash = XXH3_128bits(member.data.data(), member.data.size());
        EXPECT_EQ(low, hash.low64);
        EXPECT_EQ(high, hash.high64);
        members.push_back(member);
    }
    EXPECT_EQ(r.Position(), group.data.size()) << "nothing after the last member";
    // The record's header carries its first member's name and metadata.
    if (!members.empty()) {
        EXPECT_EQ(group.name, members[0].name);
        EXPECT_EQ(group.mode, members[0].mode);
        EXPECT_EQ(group.mtimeSeconds, members[0].mtimeSeconds);
    }
    return members;
}

// What the document reads of a closed archive: its items in the order of the index (a group's
// members in its place), whether each is a member of a group, and where the index begins.
struct DocumentedArchive {
    // members[i] is true when items[i] came from a group's body; it runs parallel to items.
    std::vector<DocumentedItem> items;
    std::vector<bool> members;
    std::uint64_t indexOffset = 0;
};

// Reads a closed archive by the document, its header as given: the header, the footer, every record
// (a group's body member by member) and the index, each entry checked against its item.
DocumentedArchive ReadArchiveByTheDocument(const std::string& file, std::uint64_t majorVersion,
                                           std::uint64_t minorVersion, std::uint64_t flags,
                                           std::optional<std::int64_t> created) {
    DocumentedArchive archive;
    // The header is the 8-byte magic, major and minor version, flags, creation time, id and
    // reserved bytes, then an XXH32 with seed 0 over those 36 bytes: 40 bytes in all.
    LittleEndian header(file, 0);
    EXPECT_EQ(header.Bytes(8), std::string("\x89TKW\r\n\x1A\n", 8));
    EXPECT_EQ(header.Get(2), majorVersion) << "major version";
    EXPECT_EQ(header.Get(2), minorVersion) << "minor version";
    EXPECT_EQ(header.Get(4), flags) << "flags";
    const auto creation = static_cast<std::int64_t>(header.Get(8));
    if (created) {
        EXPECT_EQ(creation, *created);
    }
    const std::uint64_t id = header.Get(8);
    EXPECT_EQ(header.Get(4), 0u) << "reserved";
    EXPECT_EQ(header.Get(4), Xxh32(file, 0, 36, 0)) << "file header check";
    // Records are checked with a seed folded from the id: its low 32 bits XOR its high 32 bits.
    const auto seed = static_cast<std::uint32_t>(id) ^ static_cast<std::uint32_t>(id >> 32);

    // The footer is the last 40 bytes: index offset, stored and original index length, index hash,
    // "TKWF", and an XXH32 over the 36 bytes before it.
    LittleEndian footer(file, file.size() - 40);
    const std::uint64_t indexOffset = footer.Get(8);
    const std::uint64_t stored = footer.Get(8);
    const std::uint64_t original = footer.Get(8);
    const std::uint64_t indexHash = footer.Get(8);
    EXPECT_EQ(footer.Bytes(4), "TKWF");
    EXPECT_EQ(footer.Get(4), Xxh32(file, file.size() - 40, 36, 0)) << "footer check";
    archive.indexOffset = indexOffset;
    // The index frame must fill the space between its offset and the footer; for the pinned 1.x
    // files that is 9673 - 9383 - 40 = 250 stored bytes.
    if (indexOffset + stored + 40 != file.size()) {
        ADD_FAILURE() << "the footer does not end the file";
        return archive;
    }

    // Records are read back to back from offset 40 up to the index; a record that runs past the
    // index stops the walk.
    for (std::uint64_t at = 40; at < indexOffset;) {
        const DocumentedItem record = ReadDocumentedRecord(file, at, seed);
        at += record.length;
        if (at > indexOffset) {
            ADD_FAILURE() << "a record runs into the index";
            return archive;
        }
        // A kind 9 record is a group: its members take its place in the item list, each flagged as
        // a member. Records of any other kind are items of their own.
        if (record.kind != 9) {
            archive.items.push_back(record);
            archive.members.push_back(false);
            continue;
        }
        EXPECT_LE(record.data.size(), 1u << 20) << "a group's body";
        for (const DocumentedItem& member : DocumentedMembers(record)) {
            archive.items.push_back(member);
            archive.members.push_back(true);
        }
    }

    // The index frame must decode to exactly the footer's original length and match the footer's
    // XXH3-64.
    std::string body(original, '\0');
    if (ZSTD_decompress(body.data(), body.size(), file.data() + indexOffset, stored) != original) {
        ADD_FAILURE() << "the index frame does not decode to the footer's length";
        return archive;
    }
    EXPECT_EQ(XXH3_64bits(body.data(), body.size()), indexHash);
    LittleEndian index(body, 0);
    EXPECT_EQ(index.Bytes(4), "TKWX");
    EXPECT_EQ(index.Get(4), 0u) << "reserved";
    // The count must equal the items the records gave, members counted one by one, and the entries
    // follow in that same order.
    if (index.Get(8) != archive.items.size()) {
        ADD_FAILURE() << "the index counts other items than the records hold";
        return archive;
    }
    EXPECT_EQ(index.Get(8), indexOffset) << "data end";
    for (std::size_t i = 0; i < archive.items.size(); ++i) {
        const DocumentedItem& item = archive.items[i];
        SCOPED_TRACE(Escaped(item.name));
        // Each entry holds offset, length, size, kind, flags (bit 0 for a member), mode, seconds,
        // nanoseconds, uid, gid and name length, then the name. A member's offset and length are
        // its group's.
        EXPECT_EQ(index.Get(8), item.offset);
        EXPECT_EQ(index.Get(8), item.length);
        EXPECT_EQ(index.Get(8), item.data.size());
        EXPECT_EQ(index.Get(2), item.kind);
        EXPECT_EQ(index.Get(2), archive.members[i] ? 1u : 0u) << "flags: member";
        EXPECT_EQ(index.Get(4), item.mode);
        EXPECT_EQ(static_cast<std::int64_t>(index.Get(8)), item.mtimeSeconds);
        EXPECT_EQ(index.Get(4), item.mtimeNanoseconds);
        EXPECT_EQ(index.Get(4), item.uid);
        EXPECT_EQ(index.Get(4), item.gid);
        const std::uint64_t nameLength = index.Get(4);
        EXPECT_EQ(index.Bytes(nameLength), item.name);
    }
    // The decoded index must be used up to its last byte.
    EXPECT_EQ(index.Position(), body.size());
    return archive;
}

// Reads a closed archive of the pinned items (format 1.x) by the document, its header as given.
void ReadByTheDocument(const std::string& name, std::uint64_t minorVersion, std::uint64_t flags,
                       std::int64_t created) {
    // The pinned 1.x files hold no groups, so each record is one item and the records line up one
    // to one with PinnedItems().
    SCOPED_TRACE(name);
    const std::string file = test::ReadFileBytes(kPinned / name);
    ASSERT_EQ(file.size(), kItemsFileSize);
    const DocumentedArchive archive =
        ReadArchiveByTheDocument(file, 1, minorVersion, flags, created);
    ASSERT_EQ(archive.indexOffset, kIndexOffset);
    const std::vector<DocumentedItem>& records = archive.items;

    const std::vector<PinnedItem> items = test::PinnedItems();
    ASSERT_EQ(records.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(Escaped(items[i].name));
        EXPECT_EQ(records[i].offset, kRecordOffsets[i]);
        EXPECT_EQ(records[i].name, items[i].name);
        EXPECT_EQ(records[i].kind, static_cast<std::uint16_t>(items[i].kind));
        EXPECT_EQ(records[i].mode, items[i].mode);
        EXPECT_EQ(records[i].mtimeSeconds, items[i].mtimeSeconds);
        EXPECT_EQ(records[i].mtimeNanoseconds, items[i].mtimeNanoseconds);
        EXPECT_EQ(records[i].uid, test::kPinnedUid);
        EXPECT_EQ(records[i].gid, test::kPinnedGid);
        EXPECT_TRUE(records[i].data == items[i].content) << "content differs";
    }
}

TEST(PinnedArchive, TheLayoutInTheFormatDocumentReadsTheSameItems) {
    // Format 1.0 has flags 0.
    ReadByTheDocument("items.tkw", 0, 0, kCreated);
    // Closed: flag bit 0 set.
    ReadByTheDocument("items-1.1.tkw", 1, 1, kCreated11);
}

// Format 1.2's kinds: folders, a second name of a file, a FIFO, devices, and the attributes of a
// folder and a file, each read and restored as written.
TEST(PinnedArchive, TheKindsOfFormat12ReadAndComeBackAsWritten) {
    CZipEx zip;
    ASSERT_EQ(zip.Open(kPinned / "kinds-1.2.tkw"), 1) << zip.GetLastError();
    EXPECT_EQ(zip.GetRecoveryReport().index, IndexState::kIntact);
    EXPECT_TRUE(zip.Verify().empty());
    const std::vector<test::PinnedKind> kinds = test::PinnedKinds();
    // The two attributes items count among the files, on top of the listed kinds.
    EXPECT_EQ(zip.GetNrOfFiles(), static_cast<int>(kinds.size()) + 2) << "two attribute items";
    test::TempDir temp;
    const fs::path out = temp / "out";
    for (const test::PinnedKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const int index = zip.FindZipItem(kind.name);
        ASSERT_GE(index, 0);
        const archive::ItemInfo item = *zip.GetItemInfo(index);
        EXPECT_EQ(item.kind, kind.kind);
        EXPECT_EQ(item.mode, kind.mode);
        EXPECT_EQ(item.mtimeSeconds, kind.mtimeSeconds);
        EXPECT_EQ(item.uid, test::kPinnedUid);
        EXPECT_EQ(item.gid, test::kPinnedGid);
        // When there is no attributes item, the comparison is against an empty value of the type
        // of kind.attributes.
        const auto attributes = zip.AttributesOf(index);
        EXPECT_EQ(attributes ? attributes->extended : decltype(kind.attributes){}, kind.attributes);
        // A hard link's content holds its first name, which FirstNameOf must return.
        if (kind.kind == ItemKind::HardLink) {
            EXPECT_EQ(zip.FirstNameOf(index), std::optional<std::string>(kind.content));
        }
        // Restoring a device needs root. Without it the restore is skipped, but only after the
        // device's metadata has been checked.
        const bool needsRoot =
            kind.kind == ItemKind::CharDevice || kind.kind == ItemKind::BlockDevice;
        if (needsRoot && ::geteuid() != 0) {
            continue;
        }
        ASSERT_EQ(zip.GetItemFileUnder(index, out), 1) << zip.GetLastError();
        const fs::path restored = out / fs::path(kind.name).relative_path();
        struct stat status {};
        // lstat, so a restored link is checked itself and not the file it points to.
        ASSERT_EQ(::lstat(restored.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, kind.mode);
        EXPECT_EQ(status.st_mtim.tv_sec, kind.mtimeSeconds);
        // The file and its second name hold the same bytes.
        if (kind.kind == ItemKind::RegularFile || kind.kind == ItemKind::HardLink) {
            EXPECT_EQ(test::ReadFileBytes(restored), "two names\n");
        }
        if (needsRoot) {
            EXPECT_EQ(status.st_rdev, kind.device);
        }
    }
}

// Format 2.0's groups: every member read through the index and, with the index cut off, through a
// scan, with its metadata, its place in its group and its bytes.
TEST(PinnedArchive, TheGroupsOfFormat20ReadAndComeBackAsWritten) {
    const std::string closed = test::ReadFileBytes(kPinned / "groups-2.0.tkw");
    // The footer's first eight bytes give the index offset. The copy cut there has no index, so it
    // can only be read by a scan.
    const std::uint64_t indexOffset =
        archive::ByteReader(std::string_view(closed).substr(closed.size() - archive::kFooterSize))
            .U64();
    test::TempDir temp;
    const fs::path scanned = temp / "scanned.tkw";
    test::WriteFileBytes(scanned, closed.substr(0, indexOffset));
    const std::vector<test::PinnedGroupItem> items = test::PinnedGroupItems();
    for (const fs::path& file : {kPinned / "groups-2.0.tkw", scanned}) {
        SCOPED_TRACE(file.native());
        CZipEx zip;
        ASSERT_EQ(zip.Open(file), 1) << zip.GetLastError();
        // Only the cut copy counts as recovered; both list every item with nothing lost.
        EXPECT_EQ(zip.GetRecoveryReport().recovered, file == scanned);
        EXPECT_TRUE(zip.GetRecoveryReport().lostItems.empty());
        ASSERT_EQ(zip.GetNrOfFiles(), static_cast<int>(items.size()));
        EXPECT_TRUE(zip.Verify().empty());
        // Member positions in item order: five members of one group at 0-4, then an item in a
        // record of its own, then position 0 again in another group.
        const std::uint32_t positions[] = {0, 1, 2, 3, 4, archive::kOwnRecord, 0};
        const fs::path out = temp / "out";
        for (std::size_t i = 0; i < items.size(); ++i) {
            const test::PinnedGroupItem& expected = items[i];
            SCOPED_TRACE(Escaped(expected.name));
            const int index = static_cast<int>(i);
            const archive::ItemInfo item = *zip.GetItemInfo(index);
            EXPECT_EQ(item.name, expected.name);
            EXPECT_EQ(item.kind, expected.kind);
            EXPECT_EQ(item.member, positions[i]);
            EXPECT_EQ(item.mode, expected.mode);
            EXPECT_EQ(item.mtimeSeconds, expected.mtimeSeconds);
            EXPECT_EQ(item.mtimeNanoseconds, expected.mtimeNanoseconds);
            EXPECT_EQ(item.uid, test::kPinnedUid);
            EXPECT_EQ(item.gid, test::kPinnedGid);
            EXPECT_EQ(item.size, expected.content.size());
            EXPECT_EQ(zip.FindZipItem(expected.name), index);
            // Folders carry no content to compare, so their restore is not checked.
            if (expected.kind == ItemKind::Folder) {
                continue;
            }
            ASSERT_EQ(zip.GetItemFileUnder(index, out), 1) << zip.GetLastError();
            const fs::path restored = out / fs::path(expected.name).relative_path();
            if (expected.kind == ItemKind::SymbolicLink) {
                EXPECT_EQ(fs::read_symlink(restored).native(), expected.content);
            } else {
                EXPECT_EQ(test::ReadFileBytes(restored), expected.content);
            }
        }
        // Cleared so that the next file restores into an empty folder.
        fs::remove_all(out);
    }
}

// Format 2.0 by the document: records and groups, then the index, whose member entries carry the
// flag and their group's place.
TEST(PinnedArchive, TheLayoutInTheFormatDocumentReadsTheGroupsOfFormat20) {
    const std::string file = test::ReadFileBytes(kPinned / "groups-2.0.tkw");
    // Major 2, minor 0, closed flag set; the creation time is not checked.
    const DocumentedArchive archive = ReadArchiveByTheDocument(file, 2, 0, 1, std::nullopt);
    const std::vector<DocumentedItem>& items = archive.items;
    const std::vector<test::PinnedGroupItem> expected = test::PinnedGroupItems();
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(Escaped(expected[i].name));
        EXPECT_EQ(items[i].name, expected[i].name);
        EXPECT_EQ(items[i].kind, static_cast<std::uint16_t>(expected[i].kind));
        // Each item's member flag in the index must match whether it was written into a group.
        EXPECT_EQ(archive.members[i], expected[i].grouped);
        EXPECT_EQ(items[i].mode, expected[i].mode);
        EXPECT_EQ(items[i].mtimeSeconds, expected[i].mtimeSeconds);
        EXPECT_EQ(items[i].mtimeNanoseconds, expected[i].mtimeNanoseconds);
        EXPECT_EQ(items[i].uid, test::kPinnedUid);
        EXPECT_EQ(items[i].gid, test::kPinnedGid);
        EXPECT_TRUE(items[i].data == expected[i].content) << "content differs";
    }
}

}  // namespace
}  // namespace tkw
