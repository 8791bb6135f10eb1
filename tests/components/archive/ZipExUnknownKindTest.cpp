// A later version may store items of kinds this one does not know. Their records are read and
// checked like any other; they are never restored as something else, and the archive around them
// stays whole: intact, listed, added to and closed with them in its index.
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

constexpr std::uint16_t kLaterKind = 10;

class ZipExUnknownKind : public ::testing::Test {
protected:
    void SetUp() override {
        m_contents = {test::TextBytes(4000, 0), test::TextBytes(4001, 1), test::TextBytes(4002, 2)};
        m_records = test::WriteDataArchive(m_archive, m_temp.path(), m_contents);
        ASSERT_EQ(m_records.size(), 3u);
        const std::uint64_t dataEnd = m_records.back().recordOffset + m_records.back().recordLength;
        // As a later writer stopped before closing leaves it: no index to contradict the record.
        std::string bytes = test::Unclosed(ReadFileBytes(m_archive).substr(0, dataEnd));
        WriteFileBytes(m_archive, test::WithRecordKind(bytes, m_records[1], kLaterKind));
    }

    test::TempDir m_temp;
    fs::path m_archive = m_temp / "later.tkw";
    std::vector<std::string> m_contents;
    std::vector<archive::ItemInfo> m_records;
};

TEST_F(ZipExUnknownKind, IsListedAndCheckedButNeverRestoredAsAFile) {
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1) << zip.GetLastError();
    ASSERT_EQ(zip.GetNrOfFiles(), 3);
    EXPECT_FALSE(zip.GetRecoveryReport().FoundDamage());
    EXPECT_EQ(static_cast<std::uint16_t>(zip.GetItemInfo(1)->kind), kLaterKind);
    EXPECT_EQ(zip.GetItemFileName(1), "/data/file1");
    EXPECT_TRUE(zip.Verify().empty());

    const fs::path target = m_temp / "restored1";
    EXPECT_EQ(zip.GetItemFile(1, target), 0);
    EXPECT_NE(zip.GetLastError().find("a kind this version of Tarnwick cannot restore (kind 10"),
              std::string::npos)
        << zip.GetLastError();
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    for (int known : {0, 2}) {
        const fs::path knownTarget = m_temp / ("restored" + std::to_string(known));
        ASSERT_EQ(zip.GetItemFile(known, knownTarget), 1) << zip.GetLastError();
        EXPECT_EQ(ReadFileBytes(knownTarget), m_contents[static_cast<std::size_t>(known)]);
    }
}

TEST_F(ZipExUnknownKind, SurvivesAnAppendAndTheIndexThatClosesIt) {
    const fs::path added = m_temp / "added";
    WriteFileBytes(added, "added by this version");
    {
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1) << zip.GetLastError();
        ASSERT_EQ(zip.AddFile(added, "/data/added"), 1) << zip.GetLastError();
        ASSERT_EQ(zip.Close(), 1) << zip.GetLastError();
    }
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1) << zip.GetLastError();
    EXPECT_FALSE(zip.GetRecoveryReport().recovered) << "the index was written and is read";
    ASSERT_EQ(zip.GetNrOfFiles(), 4);
    EXPECT_EQ(static_cast<std::uint16_t>(zip.GetItemInfo(1)->kind), kLaterKind);
    EXPECT_EQ(zip.GetItemInfo(1)->size, m_contents[1].size());
    EXPECT_TRUE(zip.Verify().empty());
}

// A later version may store an item of its own kind under a file's name; the name still finds the
// file, whichever of the two comes first.
TEST(ZipExUnknownKindName, NeverHidesAFileOfTheSameName) {
    for (const bool fileFirst : {true, false}) {
        test::CraftedArchive crafted;
        const archive::ItemInfo first = crafted.AppendEmptyRecord("/same");
        const archive::ItemInfo second = crafted.AppendEmptyRecord("/same");
        crafted.AppendEmptyRecord("/other");
        test::TempDir temp;
        const fs::path file = temp / "crafted.tkw";
        WriteFileBytes(
            file, test::WithRecordKind(crafted.Bytes(), fileFirst ? second : first, kLaterKind));
        CZipEx zip;
        ASSERT_EQ(zip.Open(file), 1) << zip.GetLastError();
        ASSERT_EQ(zip.GetNrOfFiles(), 3);
        EXPECT_EQ(zip.FindZipItem("/same"), fileFirst ? 0 : 1) << "file first: " << fileFirst;
    }
}

TEST_F(ZipExUnknownKind, KindZeroIsNoRecordAtAll) {
    WriteFileBytes(m_archive, test::WithRecordKind(ReadFileBytes(m_archive), m_records[1], 0));
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1) << zip.GetLastError();
    EXPECT_EQ(zip.GetNrOfFiles(), 2);
    EXPECT_TRUE(zip.GetRecoveryReport().FoundDamage());
    ASSERT_EQ(zip.GetRecoveryReport().skippedRegions.size(), 1u);
    EXPECT_EQ(zip.GetRecoveryReport().skippedRegions[0].offset, m_records[1].recordOffset);
}

}  // namespace
}  // namespace tkw
