// Restores that meet links, swaps and names a user or a hostile archive put in their way: nothing
// is written or replaced anywhere but where the run checked, and each refusal says why.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <utility>

#include "shell/profile/ProfileKeys.h"
#include "shell/profile/ProfileStore.h"
#include "tests/support/EngineFixture.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using test::HasLine;
using test::Q;

constexpr uid_t kOtherUser = 4242;

class RestoreLinks : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        WriteProfileInt(profile::kRestorePromptDontShowAgain, 1);
        fs::create_directories(m_elsewhere);
    }

    int Restore(const std::vector<int>& indexes) {
        m_log.clear();
        return m_engine.RestoreItems(indexes, m_restored);
    }

    // Replaces the folder `folder` by a link to `to` that the other user owns, as that user could
    // in a folder of theirs; the folder itself is kept aside under `aside` when given.
    static void SwapForUserLink(const fs::path& folder, const fs::path& to,
                                const fs::path& aside = {}) {
        if (aside.empty()) {
            fs::remove_all(folder);
        } else {
            fs::rename(folder, aside);
        }
        ASSERT_EQ(::symlink(to.c_str(), folder.c_str()), 0);
        ASSERT_EQ(::lchown(folder.c_str(), kOtherUser, kOtherUser), 0);
    }

    // Loads an archive holding `source`'s bytes under each of `names`, in order.
    void LoadCrafted(const std::vector<std::pair<fs::path, std::string>>& items) {
        const fs::path archive = m_temp / "crafted.tkw";
        {
            CZipEx zip;
            ASSERT_EQ(zip.CreateZip(archive), 1);
            for (const auto& [source, name] : items) {
                ASSERT_EQ(zip.AddFile(source, name), 1) << name;
            }
        }
        ASSERT_TRUE(m_engine.LoadBackupFile(archive));
    }

    bool ElsewhereIsEmpty() const { return fs::is_empty(m_elsewhere); }

    const fs::path m_elsewhere = m_temp / "elsewhere";
    RestoreCounters m_restored;
};

TEST_F(RestoreLinks, ALinkAUserPlantedOnTheWayIsNotFollowedWhateverThePolicy) {
    const fs::path file = MakeFile("t/docs/n", "stored");
    ASSERT_EQ(Run({file}), 0);
    SwapForUserLink(m_source / "t/docs", m_elsewhere);
    test::WriteFileBytes(m_elsewhere / "n", "not theirs to replace");
    const std::string line = " Failed--File " + Q(file) + ": " + (m_source / "t/docs").native() +
                             " is a symbolic link owned by user 4242: nothing is restored through "
                             "it!";
    for (const int policy : {0, 1, 2}) {
        SCOPED_TRACE(policy);
        WriteProfileInt(profile::kActionToTakeWhenFileAlreadyExists, policy);
        EXPECT_EQ(Restore({0}), 0);
        EXPECT_EQ(LogLines(), (Lines{" Restore started ...", line, " Restore finished!"}));
        EXPECT_EQ(m_restored.failed, 1);
        EXPECT_TRUE(m_host.fileExistsTexts.empty());
    }
    fs::remove(m_elsewhere / "n");
    EXPECT_EQ(Restore({0}), 0);
    EXPECT_TRUE(HasLine(LogLines(), line));
    EXPECT_TRUE(ElsewhereIsEmpty());
}

TEST_F(RestoreLinks, ALinkSwappedInWhileTheRunGoesOnStopsTheItemsBehindIt) {
    std::vector<fs::path> files;
    // Large enough to be written in turn, one after the other.
    for (const char* name : {"t/docs/a", "t/docs/b", "t/docs/c"}) {
        files.push_back(
            MakeFile(name, std::string("bytes of ") + name + std::string(2u << 20, '.')));
    }
    ASSERT_EQ(Run(files), 0);
    const std::string firstBytes = test::ReadFileBytes(files[0]);
    for (const fs::path& file : files) {
        fs::remove(file);
    }
    // After b was looked for: the swap falls between b's check and its write.
    bool swapped = false;
    m_host.onCall = [&](const std::string& call) {
        if (call == "Line Writting file " + files[1].native() && !std::exchange(swapped, true)) {
            SwapForUserLink(m_source / "t/docs", m_elsewhere, m_temp / "docs-aside");
        }
    };
    EXPECT_EQ(Restore({0, 1, 2}), 0);
    m_host.onCall = nullptr;
    EXPECT_TRUE(ElsewhereIsEmpty());
    EXPECT_EQ(test::ReadFileBytes(m_temp / "docs-aside/a"), firstBytes);
    EXPECT_EQ(m_restored.succeeded, 1);
    EXPECT_EQ(m_restored.failed, 2);
    const std::string why =
        ": " + (m_source / "t/docs").native() +
        " is a symbolic link owned by user 4242: nothing is restored through it!";
    EXPECT_TRUE(HasLine(LogLines(), " Failed--File " + Q(files[1]) + why))
        << ::testing::PrintToString(LogLines());
    EXPECT_TRUE(HasLine(LogLines(), " Failed--File " + Q(files[2]) + why));
}

// The run keeps the folders on its way open; a folder moved away meanwhile is not where the next
// item's name leads, which is made anew. Below a chosen folder the way is many folders deep.
TEST_F(RestoreLinks, AFolderMovedAwayWhileTheRunGoesOnGetsNoMoreItems) {
    std::vector<fs::path> files;
    for (const char* name : {"t/docs/a", "t/docs/b", "t/docs/c"}) {
        files.push_back(
            MakeFile(name, std::string("bytes of ") + name + std::string(2u << 20, '.')));
    }
    ASSERT_EQ(Run(files), 0);
    for (const fs::path& file : files) {
        fs::remove(file);
    }
    const fs::path under = m_temp / "under";
    const fs::path docs = under / files[0].parent_path().relative_path();
    const fs::path moved = docs.native() + "-moved";
    m_host.onCall = [&](const std::string& call) {
        if (call.starts_with("Line Writting file " + (docs / "c").native()) && !fs::exists(moved)) {
            fs::rename(docs, moved);
        }
    };
    m_log.clear();
    EXPECT_EQ(m_engine.RestoreItems({0, 1, 2}, m_restored,
                                    CFixedRestoreOptions(IRestoreOptions::kUnderFolder,
                                                         under.native(), IRestoreOptions::kSkip)),
              0);
    m_host.onCall = nullptr;
    ASSERT_TRUE(fs::exists(moved)) << "the swap was made";
    EXPECT_TRUE(fs::exists(moved / "a"));
    EXPECT_TRUE(fs::exists(moved / "b"));
    EXPECT_FALSE(fs::exists(moved / "c"));
    EXPECT_EQ(test::ReadFileBytes(docs / "c").substr(0, 16), "bytes of t/docs/");
}

TEST_F(RestoreLinks, ALinkTheRunRestoredIsNeverFollowedByTheItemsAfterIt) {
    const fs::path link = m_temp / "link-source";
    ASSERT_EQ(::symlink(m_elsewhere.c_str(), link.c_str()), 0);
    const fs::path payload = MakeFile("payload", "evil");
    const fs::path restoredLink = m_temp / "t/link";
    LoadCrafted({{link, restoredLink.native()}, {payload, (restoredLink / "evil").native()}});
    EXPECT_EQ(Restore({0, 1}), 0);
    EXPECT_TRUE(ElsewhereIsEmpty());
    EXPECT_TRUE(fs::is_symlink(restoredLink));
    EXPECT_EQ(LogLines(),
              (Lines{" Restore started ...", " Succeeded--File " + Q(restoredLink),
                     " Failed--File " + Q(restoredLink / "evil") + ": " + restoredLink.native() +
                         " is a symbolic link this restore made: nothing is restored through it!",
                     " Restore finished!"}));
}

TEST_F(RestoreLinks, TheSystemsOwnLinksOnTheWayAreFollowed) {
    const fs::path file = MakeFile("real/f", "kept");
    ASSERT_EQ(Run({file}), 0);
    fs::remove_all(m_source / "real");
    // Root's link, made before the run, with a relative target that climbs: /bin -> usr/bin, say.
    fs::create_directories(m_temp / "usr/real");
    ASSERT_EQ(::symlink("../usr/real", (m_source / "real").c_str()), 0);
    EXPECT_EQ(Restore({0}), 0);
    EXPECT_EQ(m_restored.succeeded, 1);
    EXPECT_EQ(test::ReadFileBytes(m_temp / "usr/real/f"), "kept");
}

TEST_F(RestoreLinks, TheChosenFolderIsUsedAsItWasOpenedEvenWhenSwappedDuringTheRun) {
    std::vector<fs::path> files;
    for (const char* name : {"d/a", "d/b", "e/c"}) {
        files.push_back(MakeFile(name, name));
    }
    ASSERT_EQ(Run(files), 0);
    const fs::path chosen = m_temp / "user/out";
    fs::create_directories(chosen);
    WriteProfileInt(profile::kRestorePathOfFiles, 1);
    WriteProfileString(profile::kRestorePath, chosen.native());
    const fs::path firstTarget = chosen / files[0].relative_path();
    bool swapped = false;
    m_host.onCall = [&](const std::string& call) {
        if (call == "Line Writting file " + firstTarget.native() && !std::exchange(swapped, true)) {
            SwapForUserLink(chosen, m_elsewhere, m_temp / "user/out-moved");
        }
    };
    // The folders written are flushed at the end; their paths lead elsewhere now, so they are
    // flushed with their file system, through the chosen folder as it was opened.
    EXPECT_EQ(Restore({0, 1, 2}), 0);
    m_host.onCall = nullptr;
    EXPECT_EQ(m_restored.succeeded, 3);
    EXPECT_TRUE(ElsewhereIsEmpty());
    for (const fs::path& file : files) {
        EXPECT_EQ(test::ReadFileBytes(m_temp / "user/out-moved" / file.relative_path()),
                  file.parent_path().filename().native() + "/" + file.filename().native());
    }
}

TEST_F(RestoreLinks, TheSkipPolicyKeepsAFileThatAppearedBeforeTheNameWasTaken) {
    // Large enough to be written in turn, not ahead.
    const fs::path file = MakeFile("big", std::string(3u << 20, 'b'));
    ASSERT_EQ(Run({file}), 0);
    fs::remove(file);
    WriteProfileInt(profile::kActionToTakeWhenFileAlreadyExists, 1);
    m_host.onCall = [&](const std::string& call) {
        if (call == "Line Writting file " + file.native()) {
            test::WriteFileBytes(file, "another program's file");
        }
    };
    EXPECT_EQ(Restore({0}), 0);
    m_host.onCall = nullptr;
    EXPECT_EQ(test::ReadFileBytes(file), "another program's file");
    EXPECT_EQ(LogLines(),
              (Lines{" Restore started ...",
                     " Skipped--File " + Q(file) + "! The file already exists on the same path.",
                     " Restore finished!"}));
    EXPECT_EQ(m_restored.skipped, 1);
    EXPECT_EQ(m_restored.succeeded, 0);
}

TEST_F(RestoreLinks, UnsafeNamesAreRefusedWithAReasonBeforeAnyCheck) {
    const fs::path payload = MakeFile("payload", "x");
    struct Case {
        std::string name;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"..", "the name is unsafe: a \".\" or \"..\" in it could lead outside its folder"},
        {"/..", "the name is unsafe: a \".\" or \"..\" in it could lead outside its folder"},
        {"/", "the name is unsafe: it names no file"},
        {"///", "the name is unsafe: it names no file"},
        {"relative/name", "the name is unsafe: it is not a full path"},
    };
    std::vector<std::pair<fs::path, std::string>> items;
    for (const Case& c : cases) {
        items.emplace_back(payload, c.name);
    }
    LoadCrafted(items);
    std::vector<int> all;
    for (int i = 0; i < static_cast<int>(cases.size()); ++i) {
        all.push_back(i);
    }
    EXPECT_EQ(Restore(all), 0);
    const Lines lines = LogLines();
    for (const Case& c : cases) {
        EXPECT_TRUE(HasLine(lines, " Failed--File " + Q(c.name) + ": " + c.why + "!")) << c.name;
    }
    EXPECT_EQ(m_restored.failed, static_cast<int>(cases.size()));
    EXPECT_EQ(m_restored.skipped, 0);
}

// A name 32,767 folders deep is refused in one pass over it, with its reason, as a name no file
// system can hold is.
TEST_F(RestoreLinks, AHostileDeepNameIsRefusedInOnePass) {
    const fs::path payload = MakeFile("payload", "x");
    std::string deep;
    for (int i = 0; i < 32767; ++i) {
        deep += "/a";
    }
    const std::string tooLongName = "/" + std::string(NAME_MAX + 1, 'n');
    LoadCrafted({{payload, deep}, {payload, tooLongName}});
    WriteProfileInt(profile::kRestorePathOfFiles, 1);
    WriteProfileString(profile::kRestorePath, (m_temp / "out").native());
    fs::create_directories(m_temp / "out");
    EXPECT_EQ(Restore({0, 1}), 0);
    EXPECT_EQ(m_restored.failed, 2);
    const Lines lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(
        lines[1].ends_with(": the path lies deeper than the 4096 folders a restore makes!"));
    EXPECT_TRUE(
        lines[2].ends_with(": a name in the path is longer than the system's limit of 255 bytes!"));
    EXPECT_TRUE(fs::is_empty(m_temp / "out"));
}

}  // namespace
}  // namespace tkw
