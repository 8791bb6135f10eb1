// The way to an item's original path: links are judged one by one, and no arrangement of them
// makes the walk loop, follow a link it may not, or leave a folder behind a link it refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "components/archive/RestoreWay.h"
#include "tests/support/TempDir.h"

namespace tkw::archive {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, and every link and folder a test makes lives under it.
class RestoreWayTest : public ::testing::Test {
protected:
    // Makes the link `name` in the temporary folder pointing at `target`, then uses lchown so the
    // link itself gets `owner` as both user and group, leaving its target untouched. A failed
    // ASSERT here returns from this helper only, not from the test.
    void Link(const std::string& target, const std::string& name, uid_t owner = 0) {
        ASSERT_EQ(::symlink(target.c_str(), (m_temp / name).c_str()), 0);
        ASSERT_EQ(::lchown((m_temp / name).c_str(), owner, owner), 0);
    }

    // Empty when the walk opened the folder, else its error.
    std::string Open(const std::string& relative, const RestoreWay* way = nullptr) {
        Error error;
        // With no way given, the walk has no record of links made this run to refuse.
        const UniqueFd fd = OpenFolderOnOriginalPath(m_temp / relative, way, error);
        // The error text is read only when no descriptor came back, so an empty string means the
        // folder was opened and the expectations below print the error on failure.
        return fd.Valid() ? std::string() : error.text;
    }

    test::TempDir m_temp;
};

TEST_F(RestoreWayTest, EachLinkOnTheWayIsJudgedByItsOwnerAndWhetherTheRunMadeIt) {
    // lchown to user 4242 needs root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "links of another user need root";
    }
    fs::create_directories(m_temp / "real/inner");
    Link("real", "roots");                   // the system's own
    Link(m_temp.path() / "roots", "chain");  // the system's own, to another one
    Link("real", "users", 4242);             // a user's
    // This is a root-owned link through "roots" whose target ends at the user's link. The expected
    // error names "users", so the walk follows the root links and refuses at the user's one.
    Link("roots/../users", "through", 0);    // the system's, to a user's
    Link("loop-b", "loop-a");                // never ends
    Link("loop-a", "loop-b");
    ASSERT_EQ(::close(::creat((m_temp / "file").c_str(), 0600)), 0);

    // The last part, "new", does not exist yet; the next line checks that opening made it as a
    // folder behind the root link.
    EXPECT_EQ(Open("roots/inner/new"), "");
    EXPECT_TRUE(fs::is_directory(m_temp / "real/inner/new"));
    EXPECT_EQ(Open("chain/inner"), "");
    const std::string users = (m_temp / "users").native();
    // The error names the refused link's own path, not the path asked for.
    EXPECT_EQ(Open("users/inner/x"),
              users + " is a symbolic link owned by user 4242: nothing is restored through it");
    EXPECT_EQ(Open("through/x"), users +
                                     " is a symbolic link owned by user 4242: nothing is "
                                     "restored through it");
    // Nothing was made behind a refused link, not even its last part.
    EXPECT_FALSE(fs::exists(m_temp / "real/inner/x"));
    EXPECT_FALSE(fs::exists(m_temp / "real/x"));
    EXPECT_EQ(Open("loop-a/x"),
              "too many symbolic links on the way to " + (m_temp / "loop-a/x").native());
    EXPECT_EQ(Open("file/x"), (m_temp / "file").native() + " is not a folder");

    RestoreWay way;
    struct stat made {};
    ASSERT_EQ(::lstat((m_temp / "roots").c_str(), &made), 0);
    // lstat gives the device and inode of the link itself rather than of the folder it leads to.
    // Once noted, even a root-owned link is refused.
    way.NoteLinkMade(made.st_dev, made.st_ino);
    EXPECT_EQ(Open("roots/inner", &way), (m_temp / "roots").native() +
                                             " is a symbolic link this restore made: nothing is "
                                             "restored through it");
}

TEST_F(RestoreWayTest, ARootLinkIsFollowedOnlyFromAFolderNoOtherUserCanChange) {
    fs::create_directories(m_temp / "real");
    fs::create_directories(m_temp / "shared");
    // 01777 makes the folder world-writable with the sticky bit, so the root link in it is refused
    // while "kept", in the temporary folder itself, is followed.
    ASSERT_EQ(::chmod((m_temp / "shared").c_str(), 01777), 0);  // as /tmp is
    Link((m_temp / "real").native(), "shared/roots");
    Link("real", "kept");
    const RestoreWay way;
    EXPECT_EQ(Open("kept/x", &way), "");
    EXPECT_EQ(Open("shared/roots/z", &way),
              (m_temp / "shared/roots").native() +
                  " is a symbolic link in a folder other users can change: nothing is restored "
                  "through it");
    EXPECT_FALSE(fs::exists(m_temp / "real/z"));
}

TEST_F(RestoreWayTest, AChosenFolderIsOpenedOnceAndKeptWhateverBecomesOfItsPath) {
    const fs::path chosen = m_temp / "chosen";
    RestoreWay way;
    Error error;
    // "chosen" does not exist yet, yet a descriptor comes back and the rename below succeeds, so
    // ChosenFolder makes the folder when it is absent.
    const int first = way.ChosenFolder(chosen, error);
    ASSERT_GE(first, 0) << error.text;
    fs::rename(chosen, m_temp / "moved");
    fs::create_directories(chosen);
    // The second call returns the same descriptor number instead of opening the new folder now at
    // that path.
    EXPECT_EQ(way.ChosenFolder(chosen, error), first);
    struct stat opened {};
    struct stat moved {};
    ASSERT_EQ(::fstat(first, &opened), 0);
    ASSERT_EQ(::stat((m_temp / "moved").c_str(), &moved), 0);
    // The descriptor still refers to the first folder, now at "moved".
    EXPECT_EQ(opened.st_ino, moved.st_ino);
}

}  // namespace
}  // namespace tkw::archive
