// The file header says an archive was closed only while its index and footer end the file on the
// disk, so a reader tells a file cut short after it was closed from one whose writer stopped. A
// crash at any moment must leave a file that reads as intact or as unclosed, never as cut.
#include <gtest/gtest.h>
#include <xxhash.h>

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

// The header fields as docs/FORMAT.md lays them out.
struct HeaderSays {
    unsigned minorVersion;
    std::uint32_t flags;
    bool checkHolds;
};
HeaderSays ReadHeader(const std::string& file) {
    const auto byte = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(file.at(at)));
    };
    std::uint32_t check = 0;
    for (int i = 0; i < 4; ++i) {
        check |= std::uint32_t{byte(36 + i)} << (8 * i);
    }
    return {byte(10) | byte(11) << 8, test::HeaderFlags(file), check == XXH32(file.data(), 36, 0)};
}

class ZipExClosedFlag : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            m_contents.push_back(test::TextBytes(3000 + i, i));
        }
        m_records = test::WriteDataArchive(m_archive, m_temp.path(), m_contents);
        ASSERT_EQ(m_records.size(), 3u);
        m_closed = ReadFileBytes(m_archive);
        WriteFileBytes(m_added, "added to the closed archive");
    }

    // Opens `bytes` as a file of their own, as a later run finds the file after a crash.
    struct Found {
        IndexState index;
        int items;
        bool damage;
        bool tornTail;
    };
    Found OpenCopy(const std::string& bytes) {
        const fs::path copy = m_temp / "copy.tkw";
        WriteFileBytes(copy, bytes);
        CZipEx zip;
        EXPECT_EQ(zip.Open(copy), 1) << zip.GetLastError();
        EXPECT_TRUE(zip.Verify().empty());
        const auto& report = zip.GetRecoveryReport();
        return {report.index, zip.GetNrOfFiles(), report.FoundDamage(), report.tornTailDropped};
    }

    test::TempDir m_temp;
    const fs::path m_archive = m_temp / "backup.tkw";
    const fs::path m_added = m_temp / "added";
    std::vector<std::string> m_contents;
    std::vector<archive::ItemInfo> m_records;
    std::string m_closed;
};

TEST_F(ZipExClosedFlag, TheHeaderSaysClosedOnlyWhileTheIndexEndsTheFile) {
    const HeaderSays closed = ReadHeader(m_closed);
    EXPECT_EQ(closed.minorVersion, archive::kMinorVersion);
    EXPECT_EQ(closed.flags, archive::kHeaderFlagClosed);
    EXPECT_TRUE(closed.checkHolds);

    // Reading a closed archive leaves its header, as every other byte, alone.
    {
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1);
        EXPECT_EQ(zip.GetRecoveryReport().index, IndexState::kIntact);
        EXPECT_EQ(zip.Flush(), 1);
    }
    EXPECT_TRUE(ReadFileBytes(m_archive) == m_closed);

    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    ASSERT_EQ(zip.AddFile(m_added, "/added/first"), 1);
    const std::string appending = ReadFileBytes(m_archive);
    const HeaderSays open = ReadHeader(appending);
    EXPECT_EQ(open.flags, 0u);
    EXPECT_TRUE(open.checkHolds);
    EXPECT_EQ(appending.size(), zip.GetItemInfo(3)->recordOffset + zip.GetItemInfo(3)->recordLength)
        << "the old index is gone";

    ASSERT_EQ(zip.Flush(), 1);
    const HeaderSays flushed = ReadHeader(ReadFileBytes(m_archive));
    EXPECT_EQ(flushed.flags, archive::kHeaderFlagClosed);
    EXPECT_TRUE(flushed.checkHolds);
    EXPECT_EQ(OpenCopy(ReadFileBytes(m_archive)).index, IndexState::kIntact);

    ASSERT_EQ(zip.AddFile(m_added, "/added/second"), 1);
    EXPECT_EQ(ReadHeader(ReadFileBytes(m_archive)).flags, 0u) << "the next item clears it again";
    ASSERT_EQ(zip.Close(), 1);
    const std::string reclosed = ReadFileBytes(m_archive);
    EXPECT_EQ(ReadHeader(reclosed).flags, archive::kHeaderFlagClosed);
    const Found found = OpenCopy(reclosed);
    EXPECT_EQ(found.index, IndexState::kIntact);
    EXPECT_EQ(found.items, 5);
}

TEST_F(ZipExClosedFlag, AnArchiveOfVersion10IsMarkedClosedOnlyOnceItIsAddedTo) {
    const std::string old = test::WrittenByVersion10(m_closed);
    WriteFileBytes(m_archive, old);
    {
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1);
        EXPECT_EQ(zip.GetRecoveryReport().index, IndexState::kIntact);
    }
    EXPECT_TRUE(ReadFileBytes(m_archive) == old) << "reading leaves the old header as it is";
    {
        CZipEx zip;
        ASSERT_EQ(zip.Open(m_archive), 1);
        ASSERT_EQ(zip.AddFile(m_added, "/added"), 1);
    }
    const HeaderSays header = ReadHeader(ReadFileBytes(m_archive));
    EXPECT_EQ(header.minorVersion, archive::kMinorVersion);
    EXPECT_EQ(header.flags, archive::kHeaderFlagClosed);
    EXPECT_TRUE(header.checkHolds);
}

// The file as a crash at some moment of an append to a closed archive leaves it: the flag cleared,
// the old index cut off, the new item whole, failed or part-written, and no index written after.
TEST_F(ZipExClosedFlag, AnAppendToAClosedArchiveStoppedBeforeItsCloseReadsAsUnclosedNotCut) {
    const fs::path large = m_temp / "large";
    WriteFileBytes(large, test::RandomBytes(64u << 20, 7));
    const std::uint64_t dataEnd = m_records.back().recordOffset + m_records.back().recordLength;
    const struct {
        const char* what;
        bool version10;
        int items;      // found in the file left behind
        bool tornTail;  // the item being added reached the file in part
    } cases[] = {
        {"after the item was added", false, 4, false},
        {"after the item could not be added", false, 3, false},
        {"while the item was being written", false, 3, true},
        {"after an item was added to an archive of version 1.0", true, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(m_archive, c.version10 ? test::WrittenByVersion10(m_closed) : m_closed);
        std::string leftBehind;
        {
            CZipEx zip;
            ASSERT_EQ(zip.Open(m_archive), 1);
            if (c.tornTail) {
                // Asked after every 16 MiB read: the file as it is once part of the item is in it.
                zip.SetCancelCheck([&] {
                    if (leftBehind.size() <= dataEnd) {
                        leftBehind = ReadFileBytes(m_archive);
                    }
                    return false;
                });
                ASSERT_EQ(zip.AddFile(large, "/added/large"), 1);
                ASSERT_GT(leftBehind.size(), dataEnd) << "no part of the item reached the file";
            } else if (c.items == 4) {
                ASSERT_EQ(zip.AddFile(m_added, "/added"), 1);
                leftBehind = ReadFileBytes(m_archive);
            } else {
                ASSERT_EQ(zip.AddFile(m_temp / "no such file", "/added"), 0);
                leftBehind = ReadFileBytes(m_archive);
            }
        }
        ASSERT_FALSE(leftBehind.empty());
        EXPECT_EQ(ReadHeader(leftBehind).flags, 0u);
        const Found found = OpenCopy(leftBehind);
        EXPECT_EQ(found.index, IndexState::kMissing);
        EXPECT_EQ(found.items, c.items);
        EXPECT_EQ(found.tornTail, c.tornTail);
        EXPECT_EQ(found.damage, c.tornTail) << "a writer stopped between items lost nothing";
    }
}

}  // namespace
}  // namespace tkw
