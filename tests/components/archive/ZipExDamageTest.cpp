// Damaged archives: what is intact is found, what is damaged is reported, and nothing crashes.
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

// The three items are 5000 text bytes, 70000 random bytes and 300 text bytes, stored under
// /data/file0 to /data/file2 in a closed archive. Tests aim damage with the offsets recorded here.
class ZipExDamage : public ::testing::Test {
protected:
    void SetUp() override {
        m_contents = {test::TextBytes(5000, 1), test::RandomBytes(70000, 2),
                      test::TextBytes(300, 3)};
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(m_archive), 1);
        for (std::size_t i = 0; i < m_contents.size(); ++i) {
            const fs::path source = m_temp / ("file" + std::to_string(i));
            WriteFileBytes(source, m_contents[i]);
            ASSERT_EQ(zip.AddFile(source, "/data/file" + std::to_string(i)), 1);
            // Each item's record position is taken from the writer as it is added; tests use
            // recordOffset and recordLength to find bytes to flip or cut.
            m_records.push_back(*zip.GetItemInfo(static_cast<int>(i)));
        }
        // Close writes the index and footer after the last record.
        ASSERT_EQ(zip.Close(), 1);
    }

    // Cuts the index and footer off, as if the writer had been killed after its last item.
    void DropIndex() {
        const std::string closed = ReadFileBytes(m_archive);
        // Unclosed makes the header say the writer never closed it, so the reader takes the
        // missing index as unclosed rather than cut.
        WriteFileBytes(m_archive,
                       test::Unclosed(closed.substr(
                           0, m_records.back().recordOffset + m_records.back().recordLength)));
    }

    test::TempDir m_temp;
    const fs::path m_archive = m_temp / "backup.tkw";
    std::vector<std::string> m_contents;
    std::vector<archive::ItemInfo> m_records;
};

TEST_F(ZipExDamage, AFlippedByteInDataIsDetectedAndExtractionLeavesTheOldFile) {
    const auto& item = m_records[1];
    // The middle of the second record falls inside its data.
    test::FlipByte(m_archive, item.recordOffset + item.recordLength / 2);

    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    const auto failures = zip.Verify();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].index, 1);

    const fs::path target = m_temp / "restored" / "file1";
    fs::create_directories(target.parent_path());
    WriteFileBytes(target, "the old contents");
    // Extraction fails on the damaged item and leaves the existing target's bytes as they were.
    EXPECT_EQ(zip.GetItemFile(1, target), 0);
    EXPECT_FALSE(zip.GetLastError().empty());
    EXPECT_EQ(ReadFileBytes(target), "the old contents");
    // Exactly one entry means only the old file remains in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
              1)
        << "no temporary file is left behind";

    // The neighbours are untouched.
    ASSERT_EQ(zip.GetItemFile(2, m_temp / "file2.out"), 1);
    EXPECT_EQ(ReadFileBytes(m_temp / "file2.out"), m_contents[2]);
}

TEST_F(ZipExDamage, AFlippedByteInAnItemHeaderIsDetected) {
    const auto& item = m_records[1];
    for (const std::uint64_t offset : {item.recordOffset + 5, item.recordOffset + 40,  // kind, name
                                       item.recordOffset + item.recordLength - 20}) {  // trailer
        SCOPED_TRACE(offset);
        // The undamaged bytes are kept so each offset is tested alone; the archive is closed and
        // restored at the end of each round.
        const std::string original = ReadFileBytes(m_archive);
        test::FlipByte(m_archive, offset);
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1);
        const auto failures = zip.Verify();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].index, 1);
        EXPECT_EQ(zip.GetItemFile(1, m_temp / "out"), 0);
        EXPECT_FALSE(fs::exists(m_temp / "out"));
        zip.Close();
        WriteFileBytes(m_archive, original);
    }
}

TEST_F(ZipExDamage, ADamagedIndexIsReportedAndRebuiltOnceAnItemIsAdded) {
    // This offset is 10 bytes before the footer, inside the index; the items' records are
    // untouched.
    test::FlipByte(m_archive, fs::file_size(m_archive) - archive::kFooterSize - 10);
    const std::string damaged = ReadFileBytes(m_archive);
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    const auto& report = zip.GetRecoveryReport();
    EXPECT_TRUE(report.recovered);
    EXPECT_EQ(report.index, CZipEx::IndexState::kDamaged);
    EXPECT_EQ(report.completeItems, 3u);
    EXPECT_FALSE(report.tornTailDropped) << "an old index is not an item cut short";
    EXPECT_TRUE(report.lostItems.empty());
    EXPECT_TRUE(report.RepairsOnAppend());
    EXPECT_EQ(zip.GetNrOfFiles(), 3);
    EXPECT_TRUE(zip.Verify().empty());
    ASSERT_EQ(zip.Close(), 1);
    // Only opening and closing, without adding, writes nothing.
    EXPECT_EQ(ReadFileBytes(m_archive), damaged) << "reading leaves the file as it is";

    ASSERT_EQ(zip.Open(m_archive), 1);
    // The damaged index is noted on reopening, and the first added item clears the pending repair.
    EXPECT_TRUE(zip.IsRepairPending());
    ASSERT_EQ(zip.AddFile(m_temp / "file2", "/data/added"), 1);
    EXPECT_FALSE(zip.IsRepairPending());
    ASSERT_EQ(zip.Close(), 1);  // writes a fresh index

    ASSERT_EQ(zip.Open(m_archive), 1);
    // After the fresh index, the archive opens as undamaged with the added item fourth.
    EXPECT_FALSE(zip.GetRecoveryReport().recovered);
    ASSERT_EQ(zip.GetNrOfFiles(), 4);
    EXPECT_EQ(zip.GetItemFileName(3), "/data/added");
    EXPECT_TRUE(zip.Verify().empty());
}

TEST_F(ZipExDamage, WithoutIndexADamagedItemDoesNotHideTheOnesAfterIt) {
    DropIndex();
    // With no index, the reader must scan records; damage at offset 40 in the second record must
    // not stop it finding the third.
    test::FlipByte(m_archive, m_records[1].recordOffset + 40);
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    ASSERT_EQ(zip.GetNrOfFiles(), 2);
    EXPECT_EQ(zip.GetItemFileName(0), "/data/file0");
    EXPECT_EQ(zip.GetItemFileName(1), "/data/file2");
    // Exactly the second record's bytes are counted as damaged.
    EXPECT_EQ(zip.GetRecoveryReport().damagedBytes, m_records[1].recordLength);
    EXPECT_TRUE(zip.Verify().empty());
}

TEST_F(ZipExDamage, TruncatedAnywhereTheArchiveOpensWithEveryItemBeforeTheCutAndNamesTheCutOne) {
    const std::string closed = ReadFileBytes(m_archive);
    const fs::path cut = m_temp / "cut.tkw";
    // Cut after it was closed, the header says so; cut before (the same bytes as a writer killed
    // there leaves them), or written by version 1.0, it cannot tell.
    for (const bool headerSaysClosed : {true, false}) {
        SCOPED_TRACE(headerSaysClosed ? "closed" : "not closed");
        const std::string whole = headerSaysClosed ? closed : test::Unclosed(closed);
        // Every size below 200 is tried, then every 97th, covering the header, every record
        // boundary and the index.
        for (std::size_t size = 0; size < whole.size(); size += (size < 200 ? 1 : 97)) {
            WriteFileBytes(cut, whole.substr(0, size));
            CZipEx zip;
            ASSERT_EQ(zip.Open(cut), 1) << size;
            const auto& report = zip.GetRecoveryReport();
            if (size < archive::kFileHeaderSize) {
                EXPECT_TRUE(report.headerMissing) << size;
                EXPECT_EQ(zip.GetNrOfFiles(), 0) << size;
                continue;
            }
            // The number of records wholly inside the first `size` bytes; the reader must find
            // exactly these.
            std::size_t complete = 0;
            while (complete < m_records.size() &&
                   m_records[complete].recordOffset + m_records[complete].recordLength <= size) {
                ++complete;
            }
            EXPECT_EQ(zip.GetNrOfFiles(), static_cast<int>(complete)) << size;
            EXPECT_TRUE(zip.Verify().empty()) << size;

            // This is where the whole records end; with none, it is the end of the file header.
            const std::uint64_t dataEnd = complete == 0 ? archive::kFileHeaderSize
                                                        : m_records[complete - 1].recordOffset +
                                                              m_records[complete - 1].recordLength;
            const bool insideAnItem = complete < m_records.size() && size > dataEnd;
            const auto noIndex =
                headerSaysClosed ? CZipEx::IndexState::kCut : CZipEx::IndexState::kMissing;
            EXPECT_EQ(report.tornTailDropped, insideAnItem) << size;
            // Once all three records are whole and the cut is past them, part of the index is
            // there and is reported damaged whatever the header says. Below that, a closed header
            // gives kCut and an unclosed one kMissing. For example, at the data end plus 1 the
            // result is kDamaged.
            EXPECT_EQ(report.index, complete == m_records.size() && size > dataEnd
                                        ? CZipEx::IndexState::kDamaged
                                        : noIndex)
                << size;
            // A header that says closed means any cut lost bytes. Unclosed, only bytes past the
            // last whole record count as damage.
            EXPECT_EQ(report.FoundDamage(), headerSaysClosed || size > dataEnd) << size;
            ASSERT_EQ(report.lostItems.size(), insideAnItem ? 1u : 0u) << size;
            if (insideAnItem) {
                // The cut item's name, once its header is in the file.
                const std::string name = "/data/file" + std::to_string(complete);
                // The cut item's name is reported only once the record's fixed part and all its
                // name bytes are in the file; before that it is empty. The record's offset is
                // known either way.
                const bool nameThere = size >= dataEnd + archive::kRecordFixedSize + name.size();
                EXPECT_EQ(report.lostItems[0].name, nameThere ? name : "") << size;
                EXPECT_EQ(report.lostItems[0].recordOffset, dataEnd) << size;
            }
        }
    }
}

TEST_F(ZipExDamage, HostileLengthsAreRefusedWithoutAllocatingOrReadingPastTheEnd) {
    DropIndex();
    const std::string whole = ReadFileBytes(m_archive);
    // Each case overwrites four bytes of a length field in the second record. 11 is the length of
    // "/data/file1", so the chunk fields lie past the fixed part and the name.
    const std::uint64_t second = m_records[1].recordOffset;
    const struct {
        const char* what;
        std::uint64_t offset;
        std::string bytes;
    } cases[] = {
        {"name length", second + 8, std::string("\xFF\xFF\xFF\xFF", 4)},
        {"chunk stored length", second + 36 + 11 + 4, std::string("\xFF\xFF\xFF\x7F", 4)},
        {"chunk original length", second + 36 + 11 + 8, std::string("\xFF\xFF\xFF\xFF", 4)},
    };
    for (const auto& c : cases) {
        std::string damaged = whole;
        damaged.replace(c.offset, c.bytes.size(), c.bytes);
        WriteFileBytes(m_archive, damaged);
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1) << c.what;
        // A bad length costs only its own item; the third is still found after it.
        EXPECT_EQ(zip.GetNrOfFiles(), 2) << c.what;  // the damaged item alone is lost
        EXPECT_TRUE(zip.Verify().empty()) << c.what;
    }
}

// A check shares the items among threads and reads small ones ahead in stretches: damage is found
// wherever it lies, and reported in the order of the archive, however many threads look.
TEST(ZipExVerify, DamageAmongManySmallItemsIsFoundInOrderOnEveryNumberOfThreads) {
    test::TempDir temp;
    std::vector<std::string> contents;
    // There are 1500 small items of 20 to 109 bytes.
    for (std::uint32_t n = 0; n < 1500; ++n) {
        contents.push_back(test::TextBytes(20 + n % 90, n));
    }
    const fs::path archive = temp / "backup.tkw";
    const auto records = test::WriteDataArchive(archive, temp.path(), contents);
    ASSERT_EQ(records.size(), contents.size());
    // The damaged items include the first and last and both sides of 512 and 1024.
    const std::vector<int> damaged = {0, 511, 512, 1024, 1499};
    for (const int index : damaged) {
        const archive::ItemInfo& item = records[static_cast<std::size_t>(index)];
        // Sixty bytes before a record's end lies in its data.
        test::FlipByte(archive, item.recordOffset + item.recordLength - 60);  // in the data
    }
    CZipEx zip;
    ASSERT_EQ(zip.Open(archive), 1);
    // The same open archive is checked with one, two and three threads. Each time, the failures
    // must come back in archive order and match the damaged list exactly.
    for (const unsigned threads : {1u, 2u, 3u}) {
        SCOPED_TRACE(threads);
        std::vector<int> found;
        for (const CZipEx::VerifyFailure& failure : zip.Verify(threads)) {
            found.push_back(failure.index);
            EXPECT_TRUE(failure.error.Failed());
        }
        EXPECT_EQ(found, damaged);
    }
}

}  // namespace
}  // namespace tkw
