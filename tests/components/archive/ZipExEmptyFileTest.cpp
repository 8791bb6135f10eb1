// A backup killed in its first moments leaves an empty file or part of a header: it opens with no
// items, stays as it is, and takes items as a new archive would.
#include <gtest/gtest.h>

#include <ctime>

#include "components/archive/Format.h"
#include "components/archive/ZipEx.h"
#include "tests/components/archive/ArchiveTestSupport.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

std::string HeaderPrefix(std::size_t size) {
    archive::FileHeader header;
    header.creationTime = 1700000000;
    header.archiveId = 0x1122334455667788ull;
    return archive::EncodeFileHeader(header).substr(0, size);
}

// An empty file and two header prefixes cut short each go through the same three steps: open and
// check, confirm the bytes are unchanged, then add one item and reopen. Each round rewrites the
// archive, so nothing added in one round carries into the next.
TEST(ZipExEmptyFile, AnEmptyFileOrAHeaderCutShortOpensEmptyAndTakesItems) {
    test::TempDir temp;
    const fs::path archive = temp / "backup.tkw";
    WriteFileBytes(temp / "a", "the first item");
    // The lengths are 0, 17 and kFileHeaderSize - 1. None of them is a whole header, so each must
    // be read as a file whose header is missing rather than as a damaged or foreign file.
    for (const std::size_t size : {std::size_t{0}, std::size_t{17}, archive::kFileHeaderSize - 1}) {
        SCOPED_TRACE(size);
        const std::string bytes = HeaderPrefix(size);
        WriteFileBytes(archive, bytes);
        {
            CZipEx zip;
            // A header cut short still opens and returns 1. The damage is told through the
            // recovery report, not through the return value.
            ASSERT_EQ(zip.Open(archive), 1) << zip.GetLastError();
            EXPECT_EQ(zip.GetNrOfFiles(), 0);
            const auto& report = zip.GetRecoveryReport();
            EXPECT_TRUE(report.headerMissing);
            EXPECT_TRUE(report.FoundDamage());
            EXPECT_TRUE(zip.IsRepairPending());
            // With no items there is nothing for Verify to flag, so it comes back empty even while
            // a repair is pending.
            EXPECT_TRUE(zip.Verify().empty());
        }
        // The bytes are checked after the first CZipEx has gone out of scope. Neither opening nor
        // the destructor may write the pending repair; it waits for an item to be added.
        EXPECT_EQ(ReadFileBytes(archive), bytes) << "opening leaves it as it is";

        // This is taken before the archive is reopened for adding. The header written for the
        // first item must then carry a creation time no earlier than this.
        const std::time_t before = std::time(nullptr);
        {
            CZipEx zip;
            ASSERT_EQ(zip.Open(archive), 1);
            ASSERT_EQ(zip.AddFile(temp / "a", "/a"), 1) << zip.GetLastError();
            // Adding the item is what replaces the cut-short bytes, so afterwards nothing is left
            // to repair.
            EXPECT_FALSE(zip.IsRepairPending());
        }
        CZipEx zip;
        ASSERT_EQ(zip.Open(archive), 1) << zip.GetLastError();
        // The second instance's destructor closed the archive, so this open reads it through its
        // index without scanning.
        EXPECT_FALSE(zip.GetRecoveryReport().recovered);
        ASSERT_EQ(zip.GetNrOfFiles(), 1);
        EXPECT_EQ(zip.GetItemFileName(0), "/a");
        EXPECT_GE(zip.GetZipCreationTime(), before) << "a new header, made when it was written";
        ASSERT_EQ(zip.GetItemFile(0, temp / "out"), 1);
        EXPECT_EQ(ReadFileBytes(temp / "out"), "the first item");
    }
}

// Files that are neither a header nor the start of one must fail to open, with an error naming
// them as no backup, and must keep their bytes.
TEST(ZipExEmptyFile, FilesThatAreNoHeaderOrItsBeginningAreRefused) {
    test::TempDir temp;
    const fs::path archive = temp / "backup.tkw";
    std::string wrongVersion = HeaderPrefix(17);
    // The 17-byte prefix is kept but byte 8 is set one above kMajorVersion. It then differs from a
    // valid prefix only at that byte, the case meant as another major version.
    wrongVersion[8] = static_cast<char>(archive::kMajorVersion + 1);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"17 other bytes", std::string("this is no backup")},
        {"another major version", wrongVersion},
        {"a whole header with a wrong check", HeaderPrefix(36) + std::string(4, '\0')},
        {"a header prefix followed by other bytes", HeaderPrefix(20) + std::string(30, 'x')},
    };
    // All four cases reuse one path, and each is written fresh before it is opened.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(archive, c.bytes);
        CZipEx zip;
        EXPECT_EQ(zip.Open(archive), 0);
        // Only this fragment of the message is matched, so text around it may change without
        // failing the test.
        EXPECT_NE(zip.GetLastError().find("is not a Tarnwick backup file"), std::string::npos)
            << zip.GetLastError();
        EXPECT_EQ(ReadFileBytes(archive), c.bytes);
    }
}

}  // namespace
}  // namespace tkw
