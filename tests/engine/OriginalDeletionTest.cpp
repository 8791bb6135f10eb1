// An original is found again through its folders from the ticked root and deleted only while it
// is still the file that was read: whatever was swapped in on its way or in its place is kept.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "engine/OriginalDeletion.h"
#include "tests/support/TempDir.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using Outcome = COriginalDeletion::Outcome;
using test::ReadFileBytes;
using test::WriteFileBytes;

FileIdentity IdentityOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return FileIdentity::Of(status);
}

// root/sub/file, the file that was read; beside the root, a folder that is none of the
// selection's, holding a file of the same name.
class OriginalDeletion : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_root / "sub");
        fs::create_directories(m_outside / "sub");
        WriteFileBytes(m_file, "stored");
        WriteFileBytes(m_outside / "file", "not in the selection");
        WriteFileBytes(m_outside / "sub" / "file", "not in the selection");
        m_identity = IdentityOf(m_file);
    }

    // Swaps the folder for a link to `target`, keeping what it held under another name.
    static void SwapForLink(const fs::path& folder, const fs::path& target) {
        fs::rename(folder, folder.native() + "-moved");
        fs::create_directory_symlink(target, folder);
    }

    test::TempDir m_temp;
    const fs::path m_root = m_temp / "root";
    const fs::path m_outside = m_temp / "outside";
    const fs::path m_file = m_root / "sub" / "file";
    const OriginalPlace m_place{m_root, fs::path("sub") / "file", false};
    FileIdentity m_identity;
};

TEST_F(OriginalDeletion, DeletesOnlyTheFileThatWasReadReachedWithoutLinks) {
    struct Case {
        std::string name;
        std::function<void()> race;  // between the read and the deletion
        Outcome found;
        fs::path survivor;  // a file that must still be there, with its bytes
        std::string bytes;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, Outcome::kSame, {}, {}},
        {"a folder below the root swapped for a link",
         [&] { SwapForLink(m_root / "sub", m_outside); }, Outcome::kLinkOnWay, m_outside / "file",
         "not in the selection"},
        {"the ticked folder swapped for a link", [&] { SwapForLink(m_root, m_outside); },
         Outcome::kLinkOnWay, m_outside / "sub" / "file", "not in the selection"},
        {"a new version renamed over it",
         [&] {
             WriteFileBytes(m_file.native() + ".new", "new version");
             fs::rename(m_file.native() + ".new", m_file);
         },
         Outcome::kReplaced, m_file, "new version"},
        {"written to in place",
         [&] {
             const int fd = ::open(m_file.c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(fd, " and more", 9), 9);
             ::close(fd);
         },
         Outcome::kChanged, m_file, "stored and more"},
        {"replaced by a link to a file outside",
         [&] {
             fs::remove(m_file);
             fs::create_symlink(m_outside / "file", m_file);
         },
         Outcome::kReplaced, m_outside / "file", "not in the selection"},
        {"a folder on the way replaced by a file",
         [&] {
             fs::rename(m_root / "sub", m_root / "sub-moved");
             WriteFileBytes(m_root / "sub", "a file now");
         },
         Outcome::kReplaced, m_root / "sub", "a file now"},
        {"gone", [&] { fs::remove(m_file); }, Outcome::kGone, {}, {}},
        {"its folder gone", [&] { fs::remove_all(m_root / "sub"); }, Outcome::kGone, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root);
        fs::remove_all(m_root.native() + "-moved");
        fs::remove_all(m_outside);
        SetUp();
        c.race();
        COriginalDeletion original;
        ASSERT_EQ(original.Find(m_place, m_identity), c.found);
        if (c.found == Outcome::kSame) {
            EXPECT_EQ(original.Delete(), Outcome::kDeleted);
            EXPECT_FALSE(fs::exists(fs::symlink_status(m_file)));
        } else {
            EXPECT_EQ(original.Delete(), Outcome::kInUse) << "nothing found, nothing deleted";
        }
        if (!c.survivor.empty()) {
            EXPECT_EQ(ReadFileBytes(c.survivor), c.bytes);
        }
    }
}

TEST_F(OriginalDeletion, AFileReplacedAfterItWasFoundIsKept) {
    COriginalDeletion original;
    ASSERT_EQ(original.Find(m_place, m_identity), Outcome::kSame);
    WriteFileBytes(m_file.native() + ".new", "new version");
    fs::rename(m_file.native() + ".new", m_file);
    EXPECT_EQ(original.Delete(), Outcome::kReplaced);
    EXPECT_EQ(ReadFileBytes(m_file), "new version");
}

TEST_F(OriginalDeletion, AFileAnotherProgramHoldsIsKept) {
    const int holder = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    COriginalDeletion original;
    ASSERT_EQ(original.Find(m_place, m_identity), Outcome::kSame);
    EXPECT_EQ(original.Delete(), Outcome::kInUse);
    ::close(holder);
    EXPECT_EQ(ReadFileBytes(m_file), "stored");
}

// The folder of a ticked file is taken as the user named it, through a link if that is how;
// below it, and for a ticked folder, no link is followed.
TEST_F(OriginalDeletion, OnlyTheFolderOfATickedFileMayBeALink) {
    const fs::path named = m_temp / "named";
    fs::create_directory_symlink(m_root / "sub", named);
    // A ticked folder is never reached through a link, however its path is written.
    for (const fs::path& root : {named, fs::path(named.native() + "/")}) {
        COriginalDeletion original;
        EXPECT_EQ(original.Find({root, "file", false}, m_identity), Outcome::kLinkOnWay) << root;
    }
    EXPECT_TRUE(fs::exists(m_file));
    COriginalDeletion original;
    ASSERT_EQ(original.Find({named, "file", true}, m_identity), Outcome::kSame);
    EXPECT_EQ(original.Delete(), Outcome::kDeleted);
    EXPECT_FALSE(fs::exists(m_file));
}

TEST_F(OriginalDeletion, ALinkThatWasStoredIsDeletedItselfNotWhatItPointsAt) {
    const fs::path link = m_root / "sub" / "link";
    fs::create_symlink(m_outside / "file", link);
    COriginalDeletion original;
    ASSERT_EQ(original.Find({m_root, fs::path("sub") / "link", false}, IdentityOf(link)),
              Outcome::kSame);
    EXPECT_EQ(original.Delete(), Outcome::kDeleted);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(ReadFileBytes(m_outside / "file"), "not in the selection");
}

TEST_F(OriginalDeletion, NamesThatCouldLeaveTheRootAreRefused) {
    for (const fs::path& below :
         {fs::path("sub/../sub/file"), fs::path("/sub/file"), fs::path("sub/."), fs::path("")}) {
        COriginalDeletion original;
        EXPECT_EQ(original.Find({m_root, below, false}, m_identity), Outcome::kReplaced) << below;
    }
    EXPECT_TRUE(fs::exists(m_file));
}

}  // namespace
}  // namespace tkw
