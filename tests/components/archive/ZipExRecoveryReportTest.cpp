// What Open tells about an archive it had to scan: the state of the index, every stretch it had
// to skip, and the items it can no longer find, with their names where anything still names them.
#include <gtest/gtest.h>

#include "components/archive/Format.h"
#include "components/archive/ZipEx.h"
#include "tests/components/archive/ArchiveTestSupport.h"
#include "tests/components/archive/CraftedArchive.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;
using IndexState = CZipEx::IndexState;
using NameSource = CZipEx::LostItem::NameSource;

// The fixture writes three data records of 4000, 5000 and 6000 text bytes as a closed archive.
// Each test then damages or cuts copies of those bytes and checks what Open reports.
class ZipExRecoveryReport : public ::testing::Test {
protected:
    void SetUp() override {
        m_records = test::WriteDataArchive(
            m_archive, m_temp.path(),
            {test::TextBytes(4000, 0), test::TextBytes(5000, 1), test::TextBytes(6000, 2)});
        ASSERT_EQ(m_records.size(), 3u);
        m_closed = ReadFileBytes(m_archive);
        // This is where the last record ends. Everything in the closed file from here on is the
        // index frame and the footer.
        m_dataEnd = m_records.back().recordOffset + m_records.back().recordLength;
    }

    // This is the name each record is expected to carry. MiddleChunkHeader depends on the length
    // of Name(1) matching the stored name of the middle record.
    static std::string Name(int i) { return "/data/file" + std::to_string(i); }
    // As a writer killed after its last item left the file.
    std::string WithoutIndex() const { return test::Unclosed(m_closed.substr(0, m_dataEnd)); }
    // One past the last byte of record i. End(1) is where the third record begins.
    std::uint64_t End(int i) const { return m_records[i].recordOffset + m_records[i].recordLength; }
    // The bytes are taken by value, so each call returns a changed copy and m_closed stays as
    // written. XOR with 0x01 always changes the byte, and flipping the same offset twice would
    // restore it.
    static std::string Flipped(std::string bytes, std::uint64_t offset) {
        bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x01);
        return bytes;
    }
    // Offsets inside the middle record.
    std::uint64_t Middle(std::uint64_t within) const { return m_records[1].recordOffset + within; }
    // The trailer is the last kTrailerSize bytes of the middle record.
    std::uint64_t MiddleTrailer() const {
        return m_records[1].recordOffset + m_records[1].recordLength - archive::kTrailerSize;
    }
    std::uint64_t MiddleChunkHeader() const {
        // The chunk header follows the record's fixed part, its name and the header check. For
        // example, Name(1) is "/data/file1", 11 bytes, so the header starts at recordOffset +
        // kRecordFixedSize + 11 + kHeaderCheckSize.
        return Middle(archive::kRecordFixedSize + Name(1).size() + archive::kHeaderCheckSize);
    }

    test::TempDir m_temp;
    const fs::path m_archive = m_temp / "backup.tkw";
    std::vector<archive::ItemInfo> m_records;
    std::string m_closed;
    std::uint64_t m_dataEnd = 0;
};

// The middle record is damaged in a different part in each case. The lost item's name comes from
// the furthest point that still decodes: nothing when the kind byte is hit, the failing header
// itself, the item header when the damage lies after it, or a damaged index when the footer is
// broken too.
TEST_F(ZipExRecoveryReport, ADamagedRecordIsASkippedRegionAndALostItemNamedAsWellAsPossible) {
    const std::uint64_t footer = m_closed.size() - archive::kFooterSize;
    const struct {
        const char* what;
        std::string bytes;
        IndexState index;
        std::string lostName;
        NameSource source;
    } cases[] = {
        // The modification time: the header still decodes, but its check fails.
        {"record header", Flipped(WithoutIndex(), Middle(16)), IndexState::kMissing, Name(1),
         NameSource::kDamagedHeader},
        {"record kind", Flipped(WithoutIndex(), Middle(4)), IndexState::kMissing, "",
         NameSource::kNone},
        {"chunk header", Flipped(WithoutIndex(), MiddleChunkHeader() + 2), IndexState::kMissing,
         Name(1), NameSource::kItemHeader},
        {"trailer", Flipped(WithoutIndex(), MiddleTrailer() + 12), IndexState::kMissing, Name(1),
         NameSource::kItemHeader},
        {"record and footer", Flipped(Flipped(m_closed, Middle(16)), footer + 36),
         IndexState::kDamaged, Name(1), NameSource::kIndex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(m_archive, c.bytes);
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1);
        const auto& report = zip.GetRecoveryReport();
        EXPECT_TRUE(report.recovered);
        EXPECT_EQ(report.index, c.index);
        // The first and third items are found, so the third sits at list index 1 once the middle
        // one is gone.
        ASSERT_EQ(zip.GetNrOfFiles(), 2);
        EXPECT_EQ(zip.GetItemFileName(1), Name(2)) << "the item after the damage is found";
        ASSERT_EQ(report.skippedRegions.size(), 1u);
        // The skipped region is exactly the middle record, and its length accounts for every
        // damaged byte.
        EXPECT_EQ(report.skippedRegions[0].offset, m_records[1].recordOffset);
        EXPECT_EQ(report.skippedRegions[0].length, m_records[1].recordLength);
        EXPECT_EQ(report.damagedBytes, m_records[1].recordLength);
        // The damage is followed by an intact record, so it is not a torn tail at the end of the
        // file.
        EXPECT_FALSE(report.tornTailDropped);
        ASSERT_EQ(report.lostItems.size(), 1u);
        EXPECT_EQ(report.lostItems[0].recordOffset, m_records[1].recordOffset);
        EXPECT_EQ(report.lostItems[0].name, c.lostName);
        EXPECT_EQ(report.lostItems[0].nameSource, c.source);
        // Only the cases where the index is still readable list the lost items exactly. Where the
        // index is missing, the scan can name only what it skipped.
        EXPECT_EQ(report.lostItemsExact, c.index == IndexState::kDamaged);
        EXPECT_TRUE(report.FoundDamage());
    }
}

// Record 0 is damaged in its header area and record 1 in its trailer, with the footer broken as
// well. Only the third item is listed, and the damaged index supplies both lost names.
TEST_F(ZipExRecoveryReport, ADamagedIndexNamesEveryItemTheScanCannotFind) {
    // Two records damaged, the footer's check broken: the index still names both.
    std::string bytes = Flipped(m_closed, m_records[0].recordOffset + 20);
    bytes = Flipped(bytes, MiddleTrailer() + 30);
    bytes = Flipped(bytes, bytes.size() - 2);
    WriteFileBytes(m_archive, bytes);
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    const auto& report = zip.GetRecoveryReport();
    EXPECT_EQ(report.index, IndexState::kDamaged);
    ASSERT_EQ(zip.GetNrOfFiles(), 1);
    // Record 0 ends where record 1 begins, so their spans merge into one region starting at record
    // 0.
    ASSERT_EQ(report.skippedRegions.size(), 1u) << "the two damaged records lie side by side";
    EXPECT_EQ(report.skippedRegions[0].offset, m_records[0].recordOffset);
    ASSERT_EQ(report.lostItems.size(), 2u);
    EXPECT_EQ(report.lostItems[0].name, Name(0));
    EXPECT_EQ(report.lostItems[1].name, Name(1));
    EXPECT_EQ(report.lostItems[1].nameSource, NameSource::kIndex);
    EXPECT_TRUE(report.lostItemsExact);
}

// Bits are flipped at the index's first byte, six bytes in, and in the last ten bytes of the file.
// Each must leave every record readable by scan, with no item lost and no torn tail.
TEST_F(ZipExRecoveryReport, AnIndexDamagedInItsFrameOrFooterIsNotAnUncleanClose) {
    const std::uint64_t indexStart = m_dataEnd;
    for (const std::uint64_t offset : {indexStart, indexStart + 6, m_closed.size() - 10,
                                       m_closed.size() - 6, m_closed.size() - 1}) {
        SCOPED_TRACE(offset);
        WriteFileBytes(m_archive, Flipped(m_closed, offset));
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1);
        const auto& report = zip.GetRecoveryReport();
        EXPECT_TRUE(report.recovered);
        EXPECT_EQ(report.index, IndexState::kDamaged);
        EXPECT_EQ(zip.GetNrOfFiles(), 3);
        EXPECT_FALSE(report.tornTailDropped);
        EXPECT_TRUE(report.lostItems.empty());
        // Appending would cut everything after the last record: the old index and footer,
        // m_closed.size() - m_dataEnd bytes.
        EXPECT_EQ(report.bytesCutOnAppend, m_closed.size() - m_dataEnd);
        EXPECT_TRUE(report.FoundDamage());
    }
}

// This file ends cleanly after its third record with no index. That is read as a missing index,
// not as damage, so appending has nothing to repair.
TEST_F(ZipExRecoveryReport, AWriterKilledBetweenItemsLeavesOnlyAMissingIndex) {
    WriteFileBytes(m_archive, WithoutIndex());
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    const auto& report = zip.GetRecoveryReport();
    EXPECT_TRUE(report.recovered);
    EXPECT_EQ(report.index, IndexState::kMissing);
    EXPECT_EQ(zip.GetNrOfFiles(), 3);
    EXPECT_TRUE(report.skippedRegions.empty());
    EXPECT_TRUE(report.lostItems.empty());
    EXPECT_FALSE(report.FoundDamage());
    EXPECT_FALSE(report.RepairsOnAppend());
}

// Header flags tell a file that was closed and then cut (kCut, counted as damage) from one never
// closed (kMissing). A cut inside the third record drops that record as a torn tail and loses one
// item.
TEST_F(ZipExRecoveryReport, WithoutItsIndexTheHeaderTellsAFileCutAfterClosingFromAnUncleanClose) {
    const std::string afterSecond = m_closed.substr(0, End(1));
    const std::string insideThird = m_closed.substr(0, m_records[2].recordOffset + 100);
    const struct {
        const char* what;
        std::string bytes;
        IndexState index;
        int items;
        bool tornTail;
        bool damage;
    } cases[] = {
        {"closed, intact", m_closed, IndexState::kIntact, 3, false, false},
        {"closed, cut after the last item", m_closed.substr(0, m_dataEnd), IndexState::kCut, 3,
         false, true},
        {"closed, cut after the second item", afterSecond, IndexState::kCut, 2, false, true},
        {"closed, cut inside the third item", insideThird, IndexState::kCut, 2, true, true},
        {"never closed, ends after the last item", WithoutIndex(), IndexState::kMissing, 3, false,
         false},
        {"never closed, ends inside the third item", test::Unclosed(insideThird),
         IndexState::kMissing, 2, true, true},
        // Version 1.0 set no flags: it cannot tell, and is read as it always was.
        {"version 1.0, intact", test::WrittenByVersion10(m_closed), IndexState::kIntact, 3, false,
         false},
        {"version 1.0, ends after the second item", test::WrittenByVersion10(afterSecond),
         IndexState::kMissing, 2, false, false},
        {"version 1.0, ends inside the third item", test::WrittenByVersion10(insideThird),
         IndexState::kMissing, 2, true, true},
        // A later minor version: flags this reader does not know are ignored.
        {"version 1.7, unknown flags only", test::WithHeaderFields(afterSecond, 7, 0xFFFF'FFFE),
         IndexState::kMissing, 2, false, false},
        {"version 1.7, closed among unknown flags",
         test::WithHeaderFields(afterSecond, 7, 0x8000'0001), IndexState::kCut, 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(m_archive, c.bytes);
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1) << zip.GetLastError();
        const auto& report = zip.GetRecoveryReport();
        EXPECT_EQ(report.index, c.index);
        // The report counts as recovered in exactly the cases whose index is not intact.
        EXPECT_EQ(report.recovered, c.index != IndexState::kIntact);
        ASSERT_EQ(zip.GetNrOfFiles(), c.items);
        EXPECT_EQ(report.tornTailDropped, c.tornTail);
        // Each torn tail loses exactly the one item it cut; otherwise nothing is lost.
        EXPECT_EQ(report.lostItems.size(), c.tornTail ? 1u : 0u);
        EXPECT_TRUE(report.skippedRegions.empty());
        EXPECT_EQ(report.FoundDamage(), c.damage);
        // Only a torn tail leaves anything for the next append to repair. An index that was cut,
        // on its own, does not.
        EXPECT_EQ(report.RepairsOnAppend(), c.tornTail);
        EXPECT_TRUE(zip.Verify().empty());
        // Close runs before the bytes are compared, so neither Open nor Close may write a repair
        // into a file that was only read.
        zip.Close();
        EXPECT_TRUE(ReadFileBytes(m_archive) == c.bytes) << "reading changed the file";
    }
}

}  // namespace
}  // namespace tkw
