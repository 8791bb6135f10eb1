// Folders, FIFOs and devices are items: stored from what stat says of them (never opened) and made
// again with their metadata. A record whose bytes do not fit its kind is refused, not guessed at.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "components/archive/Format.h"
#include "components/archive/SpecialItems.h"
#include "components/archive/ZipEx.h"
#include "tests/components/archive/ArchiveTestSupport.h"
#include "tests/components/archive/CraftedArchive.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using archive::ItemKind;
using test::ReadFileBytes;
using test::WriteFileBytes;

bool IsRoot() {
    return ::geteuid() == 0;
}

struct stat StatOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

void SetTime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class SpecialItems : public ::testing::Test {
protected:
    test::TempDir m_temp;
    const fs::path m_archive = m_temp / "special.tkw";
};

TEST_F(SpecialItems, FoldersFifosAndDevicesComeBackAsWhatTheyWere) {
    struct Case {
        const char* name;
        ItemKind kind;
        mode_t type;
        dev_t device;
        bool needsRoot;
    };
    const std::vector<Case> cases = {
        {"folder", ItemKind::Folder, S_IFDIR, 0, false},
        {"fifo", ItemKind::Fifo, S_IFIFO, 0, false},
        {"char", ItemKind::CharDevice, S_IFCHR, makedev(1, 3), true},
        {"block", ItemKind::BlockDevice, S_IFBLK, makedev(7, 200), true},
    };
    const fs::path source = m_temp / "source";
    fs::create_directories(source);
    {
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(m_archive), 1);
        for (const Case& c : cases) {
            if (c.needsRoot && !IsRoot()) {
                continue;
            }
            const fs::path path = source / c.name;
            ASSERT_EQ(c.type == S_IFDIR ? ::mkdir(path.c_str(), 0700)
                                        : ::mknod(path.c_str(), c.type | 0600, c.device),
                      0)
                << c.name;
            ASSERT_EQ(::chmod(path.c_str(), 0741), 0);
            SetTime(path, 1'500'000'000, 987654321);
            // Stored from its path, and (a folder walked, say) from what stat said of it.
            ASSERT_EQ(zip.AddFile(path, std::string("/") + c.name), 1) << zip.GetLastError();
            ASSERT_EQ(zip.AddFromStatus(StatOf(path), std::string("/again/") + c.name), 1);
        }
    }
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    EXPECT_TRUE(zip.Verify().empty());
    int index = 0;
    for (const Case& c : cases) {
        if (c.needsRoot && !IsRoot()) {
            continue;
        }
        SCOPED_TRACE(c.name);
        for (int copy = 0; copy < 2; ++copy, ++index) {
            const auto item = zip.GetItemInfo(index);
            ASSERT_TRUE(item.has_value());
            EXPECT_EQ(item->kind, c.kind);
            EXPECT_EQ(item->size, c.device != 0 ? archive::kDeviceNumberSize : 0u);
            const fs::path target = m_temp / "out" / std::to_string(copy) / c.name;
            ASSERT_EQ(zip.GetItemFile(index, target), 1) << zip.GetLastError();
            const struct stat made = StatOf(target);
            EXPECT_EQ(made.st_mode & S_IFMT, c.type);
            EXPECT_EQ(made.st_mode & 07777, 0741u);
            EXPECT_EQ(made.st_mtim.tv_sec, 1'500'000'000);
            EXPECT_EQ(made.st_mtim.tv_nsec, 987654321);
            if (c.device != 0) {
                EXPECT_EQ(made.st_rdev, c.device);
            }
        }
    }
    // A FIFO put in place of an existing file replaces it, as a file would.
    WriteFileBytes(m_temp / "taken", "old");
    ASSERT_EQ(zip.GetItemFile(zip.FindZipItem("/fifo"), m_temp / "taken"), 1);
    EXPECT_TRUE(S_ISFIFO(StatOf(m_temp / "taken").st_mode));
}

// The bytes of a record must be what its kind holds: anything else is damage, refused with its
// reason, and nothing is made at the target.
TEST_F(SpecialItems, ARecordWhoseBytesDoNotFitItsKindIsRefused) {
    struct Case {
        ItemKind kind;
        std::string bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {ItemKind::Folder, "x", "damaged item: a folder with data"},
        {ItemKind::Fifo, "x", "damaged item: a FIFO with data"},
        {ItemKind::CharDevice, "abc", "damaged item: a device without its number"},
        {ItemKind::BlockDevice, "", "damaged item: a device without its number"},
        {ItemKind::CharDevice, std::string(100, 'x'), "damaged item: a node of 100 bytes"},
    };
    std::vector<std::string> contents;
    for (const Case& c : cases) {
        contents.push_back(c.bytes);
    }
    std::vector<archive::ItemInfo> records =
        test::WriteDataArchive(m_archive, m_temp.path(), contents);
    ASSERT_EQ(records.size(), cases.size());
    const std::uint64_t dataEnd = records.back().recordOffset + records.back().recordLength;
    std::string bytes = test::Unclosed(ReadFileBytes(m_archive).substr(0, dataEnd));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        bytes = test::WithRecordKind(bytes, records[i], static_cast<std::uint16_t>(cases[i].kind));
    }
    WriteFileBytes(m_archive, bytes);

    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const fs::path target = m_temp / "out" / std::to_string(i);
        EXPECT_EQ(zip.GetItemFile(static_cast<int>(i), target), 0);
        EXPECT_NE(zip.GetLastError().find(cases[i].reason), std::string::npos)
            << zip.GetLastError();
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        EXPECT_TRUE(fs::is_empty(target.parent_path())) << "no temporary is left";
    }
}

// A folder made by a run is given its metadata only while its name still leads to it.
TEST_F(SpecialItems, AFolderReplacedAfterItWasMadeIsNotGivenItsMetadata) {
    const fs::path source = m_temp / "source";
    fs::create_directories(source);
    ::chmod(source.c_str(), 0755);
    {
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(m_archive), 1);
        ASSERT_EQ(zip.AddFile(source, "/folder"), 1);
    }
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    const fs::path target = m_temp / "out" / "folder";
    archive::MadeFolder made;
    ASSERT_EQ(zip.MakeItemFolder(0, target, false, made), archive::FolderOutcome::kMade);
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0700u) << "owner-only until the run ends";
    EXPECT_EQ(zip.MakeItemFolder(0, target, false, made), archive::FolderOutcome::kExisted);

    fs::rename(target, m_temp / "out" / "aside");
    fs::create_directory(target);
    ::chmod(target.c_str(), 0700);
    EXPECT_EQ(zip.FinishItemFolder(0, target, false, made), 0);
    EXPECT_NE(zip.GetLastError().find("was moved or replaced meanwhile"), std::string::npos);
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0700u);
    EXPECT_EQ(StatOf(m_temp / "out" / "aside").st_mode & 07777, 0700u);

    // Moved away with its folder: looked for, never made again.
    fs::rename(m_temp / "out", m_temp / "moved");
    EXPECT_EQ(zip.FinishItemFolder(0, target, false, made), 0);
    EXPECT_FALSE(fs::exists(m_temp / "out"));
}

// A second name of a file is linked to the file written for its first name in the same run, when
// that is still the file written; alone, it is written as a file of its own.
TEST_F(SpecialItems, ASecondNameOfAFileIsLinkedToItsFirstOrWrittenAlone) {
    const fs::path first = m_temp / "first";
    WriteFileBytes(first, "shared bytes");
    ::chmod(first.c_str(), 0640);
    SetTime(first, 1'400'000'000, 7);
    {
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(m_archive), 1);
        ASSERT_EQ(zip.AddFile(first, "/a/first"), 1);
        EXPECT_EQ(zip.AddHardLink(StatOf(first), "/b/second", "/a/missing"), 0)
            << "only an item the archive holds";
        EXPECT_NE(zip.GetLastError().find("no file /a/missing"), std::string::npos);
        ASSERT_EQ(zip.AddHardLink(StatOf(first), "/b/second", "/a/first"), 1);
        EXPECT_EQ(zip.GetNrOfFiles(), 2);
    }
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    EXPECT_TRUE(zip.Verify().empty());
    EXPECT_EQ(zip.GetItemInfo(1)->kind, ItemKind::HardLink);
    EXPECT_EQ(zip.FirstNameOf(1), std::optional<std::string>("/a/first"));
    EXPECT_EQ(zip.FirstNameOf(0), std::nullopt);

    // Both names: one file.
    const fs::path out = m_temp / "out";
    ASSERT_EQ(zip.GetItemFileUnder(0, out), 1);
    zip.LinkNextTo(zip.LastWrittenFile());
    ASSERT_EQ(zip.GetItemFileUnder(1, out), 1) << zip.GetLastError();
    EXPECT_EQ(StatOf(out / "a/first").st_ino, StatOf(out / "b/second").st_ino);
    EXPECT_EQ(StatOf(out / "b/second").st_nlink, 2u);

    // The second name alone: a file of its own with the first name's bytes and its own metadata.
    const fs::path alone = m_temp / "alone";
    ASSERT_EQ(zip.GetItemFile(1, alone), 1) << zip.GetLastError();
    EXPECT_EQ(ReadFileBytes(alone), "shared bytes");
    EXPECT_EQ(StatOf(alone).st_nlink, 1u);
    EXPECT_EQ(StatOf(alone).st_mode & 07777, 0640u);
    EXPECT_EQ(StatOf(alone).st_mtim.tv_sec, 1'400'000'000);

    // The file written for the first name replaced meanwhile (by a user's own file, say): the
    // second name is never linked to what is there now.
    const fs::path again = m_temp / "again";
    ASSERT_EQ(zip.GetItemFileUnder(0, again), 1);
    const CZipEx::WrittenFile written = zip.LastWrittenFile();
    fs::remove(again / "a/first");
    WriteFileBytes(again / "a/first", "planted");
    zip.LinkNextTo(written);
    EXPECT_EQ(zip.GetItemFileUnder(1, again), 0);
    EXPECT_NE(zip.GetLastError().find("was replaced meanwhile"), std::string::npos)
        << zip.GetLastError();
    EXPECT_FALSE(fs::exists(again / "b/second"));
}

// A second name stands for the file stored under its first name before it, even when that name is
// stored again later (as a folder, then as another file).
TEST_F(SpecialItems, ASecondNameKeepsTheBytesItWasStoredWith) {
    const fs::path source = m_temp / "source";
    WriteFileBytes(source, "version 1");
    {
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(m_archive), 1);
        ASSERT_EQ(zip.AddFile(source, "/x"), 1);
        ASSERT_EQ(zip.AddHardLink(StatOf(source), "/y", "/x"), 1);
        struct stat folder {};
        folder.st_mode = S_IFDIR | 0755;
        ASSERT_EQ(zip.AddFromStatus(folder, "/x"), 1);
        WriteFileBytes(source, "version 3");
        ASSERT_EQ(zip.AddFile(source, "/x"), 1);
    }
    CZipEx zip;
    ASSERT_EQ(zip.Open(m_archive), 1);
    EXPECT_EQ(zip.FirstItemOf(1), 0);
    const fs::path out = m_temp / "y";
    ASSERT_EQ(zip.GetItemFile(1, out), 1) << zip.GetLastError();
    EXPECT_EQ(ReadFileBytes(out), "version 1");
}

}  // namespace
}  // namespace tkw
