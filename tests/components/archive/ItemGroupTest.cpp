// Small items stored together in one group record: each comes back as an item of its own, with
// its metadata and bytes, through the index and through a scan; damage is found item by item;
// a group that compresses too well to keep the index bounded is stored as it is.
#include <gtest/gtest.h>
#include <zstd.h>

#include "components/archive/ByteCodec.h"
#include "components/archive/DataCompressor.h"
#include "components/archive/ItemGroup.h"
#include "components/archive/ZipEx.h"
#include "tests/components/archive/ArchiveTestSupport.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using archive::ItemInfo;
using archive::ItemKind;
using IndexState = CZipEx::IndexState;

// Where the first member's name starts in a group body: after the head and its fixed part.
constexpr std::size_t kMemberNameAt = archive::kGroupHeadSize + archive::kMemberFixedSize;

// Sizes sit on either side of zstd's 128 KiB block limit: empty, one byte, exactly 128 KiB, one
// byte more, and a size that spans several blocks. Each case seeds its random bytes with its own
// size, so no two cases share content.
TEST(StoredFrame, DecodesToTheSameBytesAcrossBlockEdges) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{128} << 10,
                                   (std::size_t{128} << 10) + 1, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        const std::string bytes = test::RandomBytes(size, static_cast<std::uint32_t>(size));
        const std::string frame = archive::StoredFrame(bytes);
        // The frame header has to record the content size, so a reader can size its buffer before
        // it decodes.
        EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), size);
        // One byte more room than needed: a frame that decodes one byte too long still fits, and
        // the comparison below catches it instead of the decode failing.
        std::string out(size + 1, '\0');
        const std::size_t n = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
        ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
        out.resize(n);
        EXPECT_EQ(out, bytes);
    }
}

// Metadata is fixed except the seconds, which grow with the name's length. For example, "/a/one"
// (6 bytes) gets 1700000006, so names of different lengths also differ in mtime.
ItemInfo Member(std::string name, ItemKind kind = ItemKind::RegularFile) {
    ItemInfo item;
    item.name = std::move(name);
    item.kind = kind;
    item.mode = 0640;
    item.mtimeSeconds = 1700000000 + static_cast<std::int64_t>(item.name.size());
    item.mtimeNanoseconds = 123456789;
    item.uid = 1000;
    item.gid = 100;
    return item;
}

// Builds a body under the largest allowed body size. Members are added without asking Fits, so
// callers must keep them small.
std::string BodyOf(const std::vector<std::pair<ItemInfo, std::string>>& members) {
    archive::GroupBuilder group(archive::kMaxGroupBody);
    for (const auto& [item, bytes] : members) {
        group.Add(item, bytes);
    }
    return std::string(group.Body());
}

TEST(GroupBody, ParsesWhatTheBuilderWroteAndRefusesWhatNoBuilderWrites) {
    const std::string body = BodyOf({{Member("/a/one"), "first"},
                                     {Member("/a/empty"), ""},
                                     {Member("/a/link", ItemKind::SymbolicLink), "one"}});
    // Members come back in the order they were added, the empty one included, each with its kind
    // and nanoseconds intact.
    const auto members = archive::ParseGroupBody(body);
    ASSERT_TRUE(members.has_value());
    ASSERT_EQ(members->size(), 3u);
    EXPECT_EQ((*members)[0].name, "/a/one");
    EXPECT_EQ((*members)[0].bytes, "first");
    EXPECT_EQ((*members)[1].bytes, "");
    EXPECT_EQ((*members)[2].kind, ItemKind::SymbolicLink);
    EXPECT_EQ((*members)[2].mtimeNanoseconds, 123456789u);
    for (const auto& member : *members) {
        EXPECT_TRUE(member.BytesIntact());
    }

    // The first member's fields start after the head: kind at 8, name length at 36, size at 40.
    const auto with = [&](std::size_t at, std::string bytes) {
        std::string changed = body;
        changed.replace(at, bytes.size(), bytes);
        return changed;
    };
    // Each body differs from a valid one in one way no builder produces, and the parser must
    // refuse every one outright. Kind 9 is the group kind, as ReadArchiveByTheDocument below
    // treats it, so a group inside a group is refused.
    const struct {
        const char* what;
        std::string body;
    } damaged[] = {
        {"a count beyond the members", with(4, std::string("\x04\0\0\0", 4))},
        {"a count of none", with(4, std::string(4, '\0'))},
        {"bytes after the last member", body + "x"},
        {"a member cut short", body.substr(0, body.size() - 1)},
        {"a group inside a group", with(8, std::string("\x09\0", 2))},
        {"a member of kind 0", with(8, std::string(2, '\0'))},
        {"a name of no bytes", with(36, std::string(4, '\0'))},
        {"a size past the end", with(40, std::string("\xFF\xFF\xFF\x7F", 4))},
        {"a NUL in a name", with(kMemberNameAt, std::string(1, '\0'))},
        {"another magic", with(0, "TKWX")},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(archive::ParseGroupBody(c.body).has_value());
    }
}

// Each archive places one group between two records of their own. "/own/before" is index 0, the
// members are 1..n, and "/own/after" is n+1.
class ZipExGroups : public ::testing::Test {
protected:
    // Writes: a file of its own, a group of `names` (bytes from Content), another file of its own.
    void WriteArchive(const std::vector<std::string>& names) {
        const fs::path before = m_temp / "before";
        const fs::path after = m_temp / "after";
        test::WriteFileBytes(before, test::TextBytes(3000, 7));
        test::WriteFileBytes(after, "after");
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(m_archive), 1);
        ASSERT_EQ(zip.AddFile(before, "/own/before"), 1) << zip.GetLastError();
        archive::GroupBuilder group(archive::kMaxGroupBody);
        for (std::size_t i = 0; i < names.size(); ++i) {
            ItemInfo item = Member(names[i]);
            // Fits is asserted before each Add, so a name list too large for one group fails here
            // and not inside the archive.
            ASSERT_TRUE(group.Fits(item.name.size(), Content(i).size()));
            group.Add(item, Content(i));
        }
        archive::DataCompressor compressor(0);
        // The whole group goes in as one record; like AddFile, AddGroup returns 1 on success.
        ASSERT_EQ(zip.AddGroup(archive::PackGroup(group, compressor)), 1) << zip.GetLastError();
        ASSERT_EQ(zip.AddFile(after, "/own/after"), 1) << zip.GetLastError();
        ASSERT_EQ(zip.Close(), 1);
    }
    // Every fifth member (i = 0, 5, 10, ...) is empty. The others hold 10*i + 1 bytes of text; for
    // example, i = 3 gives 31 bytes.
    static std::string Content(std::size_t i) {
        return i % 5 == 0 ? std::string()
                          : test::TextBytes(10 * i + 1, static_cast<std::uint32_t>(i));
    }
    // A name is the prefix followed by the decimal index: prefix "/g/m" and index 9 give "/g/m9".
    static std::vector<std::string> Names(std::size_t count, std::string_view prefix) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i) {
            names.push_back(std::string(prefix) + std::to_string(i));
        }
        return names;
    }
    // Every item is where the writer put it, with its metadata, and restores byte for byte.
    void ExpectEveryItem(CZipEx& zip, const std::vector<std::string>& names) {
        // Two records of their own plus one item per member.
        ASSERT_EQ(zip.GetNrOfFiles(), static_cast<int>(names.size() + 2));
        EXPECT_EQ(zip.GetItemFileName(0), "/own/before");
        EXPECT_EQ(zip.GetItemFileName(static_cast<int>(names.size() + 1)), "/own/after");
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const int index = static_cast<int>(i + 1);
            const auto item = zip.GetItemInfo(index);
            ASSERT_TRUE(item.has_value());
            EXPECT_EQ(item->name, names[i]);
            // `member` is the position inside the group, so index i + 1 must hold position i.
            EXPECT_EQ(item->member, i);
            EXPECT_EQ(item->mode, 0640u);
            EXPECT_EQ(item->mtimeNanoseconds, 123456789u);
            EXPECT_EQ(item->uid, 1000u);
            EXPECT_EQ(item->size, Content(i).size());
            // A name lookup finds the member's own index, not the index of the group's first
            // member.
            EXPECT_EQ(zip.FindZipItem(names[i]), index);
            const fs::path target = m_temp / "out" / std::to_string(i);
            ASSERT_EQ(zip.GetItemFile(index, target), 1) << zip.GetLastError();
            EXPECT_EQ(test::ReadFileBytes(target), Content(i));
        }
        EXPECT_TRUE(zip.Verify(2).empty());
    }

    test::TempDir m_temp;
    // Declared after m_temp because its initialiser builds on m_temp's path, and members
    // initialise in declaration order.
    const fs::path m_archive = m_temp / "backup.tkw";
};

TEST_F(ZipExGroups, EveryMemberComesBackThroughTheIndexAndThroughAScan) {
    const auto names = Names(200, "/home/user/notes/n");
    WriteArchive(names);
    {
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1);
        EXPECT_EQ(zip.GetRecoveryReport().index, IndexState::kIntact);
        ExpectEveryItem(zip, names);
    }
    // Without the index (a writer killed before it closed the archive), the scan finds the group
    // and lists its members in their places.
    const std::string bytes = test::ReadFileBytes(m_archive);
    // The footer's first eight bytes hold the index offset. Cutting the file there drops both
    // index and footer, so Open has to rebuild the list by scanning the records.
    const std::uint64_t indexOffset =
        archive::ByteReader(std::string_view(bytes).substr(bytes.size() - archive::kFooterSize))
            .U64();
    test::WriteFileBytes(m_archive, bytes.substr(0, indexOffset));
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    const auto& report = zip.GetRecoveryReport();
    // The scan counts as a recovery yet finds no damage: no lost item, skipped region or torn
    // tail.
    EXPECT_TRUE(report.recovered);
    EXPECT_TRUE(report.lostItems.empty());
    EXPECT_TRUE(report.skippedRegions.empty());
    EXPECT_FALSE(report.tornTailDropped);
    ExpectEveryItem(zip, names);
}

TEST_F(ZipExGroups, DamageInAGroupFailsItsMembersAndNoOtherItem) {
    const auto names = Names(30, "/g/m");
    WriteArchive(names);
    std::uint64_t groupOffset = 0;
    {
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1);
        // Every member carries its group's record offset, so item 1's offset is that of the group
        // record.
        groupOffset = zip.GetItemInfo(1)->recordOffset;
    }
    // Inside the group's frame, well past its record header.
    test::FlipByte(m_archive, groupOffset + 36 + names[0].size() + 4 + 8 + 40);
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    const auto failures = zip.Verify(1);
    // One failure per member, in index order 1..30, each naming the group. The records of their
    // own around it pass.
    ASSERT_EQ(failures.size(), names.size());
    for (std::size_t i = 0; i < failures.size(); ++i) {
        EXPECT_EQ(failures[i].index, static_cast<int>(i + 1));
        EXPECT_NE(failures[i].error.text.find("group"), std::string::npos)
            << failures[i].error.text;
    }
    // A failed restore returns 0 and leaves nothing at the target.
    EXPECT_EQ(zip.GetItemFile(1, m_temp / "out"), 0);
    EXPECT_FALSE(fs::exists(m_temp / "out"));
    // The record before the damaged group still restores.
    EXPECT_EQ(zip.GetItemFile(0, m_temp / "before"), 1) << zip.GetLastError();
}

TEST_F(ZipExGroups, AGroupThatCompressesTooWellIsStoredAsItIsAndItsIndexStillReads) {
    // Long names that differ in a digit or two and no bytes: the entries would take hundreds of
    // times the record's compressed length.
    const auto names = Names(100, "/" + std::string(8000, 'd') + "/empty");
    archive::GroupBuilder group(archive::kMaxGroupBody);
    for (const std::string& name : names) {
        group.Add(Member(name), "");
    }
    archive::DataCompressor compressor(0);
    const archive::PackedGroup packed = archive::PackGroup(group, compressor);
    // The index entries the group adds must stay within kMaxEntryBytesPerRecordByte bytes for each
    // byte the record takes on disk.
    EXPECT_LE(group.IndexBytes(), archive::kMaxEntryBytesPerRecordByte * packed.RecordLength());
    EXPECT_GT(packed.RecordLength(), group.Body().size());  // stored, not compressed

    CZipEx zip;
    ASSERT_EQ(zip.CreateZip(m_archive), 1);
    ASSERT_EQ(zip.AddGroup(packed), 1) << zip.GetLastError();
    ASSERT_EQ(zip.Close(), 1);
    ASSERT_EQ(zip.Open(m_archive), 1);
    // Reopened after Close, the index written for this group passes its checks and lists all 100
    // members.
    EXPECT_EQ(zip.GetRecoveryReport().index, IndexState::kIntact);
    EXPECT_EQ(zip.GetNrOfFiles(), 100);
    EXPECT_TRUE(zip.Verify(1).empty());
}

TEST_F(ZipExGroups, AnAppendAfterAGroupKeepsEveryItemAndTheHeaderSaysTheNewVersion) {
    const auto names = Names(10, "/g/m");
    WriteArchive(names);
    const fs::path more = m_temp / "more";
    test::WriteFileBytes(more, "more");
    {
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1);
        // Appending to the closed archive puts the new record after the group. It takes index 12,
        // after two records of their own and ten members.
        ASSERT_EQ(zip.AddFile(more, "/own/more"), 1) << zip.GetLastError();
        ASSERT_EQ(zip.Close(), 1);
    }
    const std::string bytes = test::ReadFileBytes(m_archive);
    // The major version follows the header's 8-byte magic, so it sits at offset 8.
    EXPECT_EQ(archive::ByteReader(std::string_view(bytes).substr(8)).U16(), archive::kMajorVersion);
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    ASSERT_EQ(zip.GetNrOfFiles(), 13);
    // Member 9 keeps index 10 after the append.
    EXPECT_EQ(zip.FindZipItem("/g/m9"), 10);
    EXPECT_EQ(zip.FindZipItem("/own/more"), 12);
    EXPECT_TRUE(zip.Verify(1).empty());
}

}  // namespace
}  // namespace tkw
