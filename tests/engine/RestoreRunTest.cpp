/*
 * Checks the engine's restore run end to end through the test fixture. Each test backs up files
 * made below the source folder, or builds an archive by hand with CZipEx and loads it. It then
 * sets profile values (restore folder, existing-file policy, prompts) and calls RestoreItems, and
 * checks the log lines, the RestoreCounters, the bytes on disk and the calls the fake host
 * recorded. Hooks on the host, such as onCall and its queued replies, let a test change the disk
 * or answer a prompt at a chosen moment of the run. The two StatusTexts tests at the end check
 * only the captions and texts built from counters.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <numeric>

#include "engine/StatusTexts.h"
#include "engine/TreeOrder.h"
#include "shell/profile/ProfileKeys.h"
#include "shell/profile/ProfileStore.h"
#include "tests/support/EngineFixture.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Answer = IEngineHost::FileExistsAnswer;

using test::Q;

class RestoreRun : public test::EngineFixture {
protected:
    // Storing 1 under the restore prompt's don't-show-again key keeps the prompt from stopping
    // every run; CancelPathsEndTheRunWithTheCountersSoFar sets it back to 0 to get the prompt.
    void SetUp() override {
        EngineFixture::SetUp();
        WriteProfileInt(profile::kRestorePromptDontShowAgain, 1);
    }

    // Backs up the given files (made below the source folder) and leaves the backup loaded.
    std::vector<fs::path> BackUp(const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<fs::path> paths;
        for (const auto& [name, bytes] : files) {
            paths.push_back(MakeFile(name, bytes));
        }
        // EXPECT and not ASSERT here and below, because gtest's ASSERT macros may only be used in
        // functions returning void and this one returns the paths.
        EXPECT_EQ(Run(paths), 0);
        // Every file given must have been added, so the item indexes the tests pass to Restore
        // follow the order of `files`.
        EXPECT_EQ(m_counters.added, files.size());
        return paths;
    }

    int Restore(const std::vector<int>& indexes) {
        // The log and the host's call list are cleared first, so LogLines and the call counts in
        // each test describe this run alone.
        m_log.clear();
        m_host.calls.clear();
        return m_engine.RestoreItems(indexes, m_restored);
    }

    void RestoreUnder(const fs::path& folder) {
        // 1 switches the run to restore below a folder, and kRestorePath names it; each item keeps
        // its whole path below that folder, as UnderAFolderTheItemsFoldersAreRecreated shows.
        WriteProfileInt(profile::kRestorePathOfFiles, 1);
        WriteProfileString(profile::kRestorePath, folder.native());
    }

    // Counters of the latest restore, filled by RestoreItems.
    RestoreCounters m_restored;
};

// The arguments follow the field order of RestoreCounters' braces: {0, 3, 5, 1} at the end reads 0
// overwritten, 3 skipped, 5 succeeded, 1 failed.
void ExpectCounters(const RestoreCounters& c, int overwritten, int skipped, int succeeded,
                    int failed) {
    EXPECT_EQ(c.overwritten, overwritten);
    EXPECT_EQ(c.skipped, skipped);
    EXPECT_EQ(c.succeeded, succeeded);
    EXPECT_EQ(c.failed, failed);
}

TEST_F(RestoreRun, ARoundTripGivesBackIdenticalBytesTimesAndPermissions) {
    // The originals are deleted after the backup, so the restore writes new files and never meets
    // the existing-file policy.
    WriteProfileInt(profile::kDeleteOriginalFilesAfterBackup, 1);
    const auto paths = BackUp({{"docs/a.txt", "alpha"}, {"docs/b.bin", std::string(100000, 'b')}});
    ASSERT_EQ(m_counters.deleted, 2u);
    // What the originals looked like is what the archive recorded.
    std::vector<archive::ItemInfo> recorded;
    for (int i = 0; i < 2; ++i) {
        // Taken before the restore, so the check below compares against what the archive holds and
        // not against the restored files.
        recorded.push_back(*m_engine.LoadedArchive()->GetItemInfo(i));
        EXPECT_FALSE(fs::exists(paths[i]));
    }

    EXPECT_EQ(Restore({0, 1}), 0);
    ExpectCounters(m_restored, 0, 0, 2, 0);
    EXPECT_EQ(LogLines(), (Lines{" Restore started ...", " Succeeded--File " + Q(paths[0]),
                                 " Succeeded--File " + Q(paths[1]), " Restore finished!"}));
    EXPECT_EQ(test::ReadFileBytes(paths[0]), "alpha");
    EXPECT_EQ(test::ReadFileBytes(paths[1]), std::string(100000, 'b'));
    for (int i = 0; i < 2; ++i) {
        struct stat status {};
        ASSERT_EQ(::stat(paths[i].c_str(), &status), 0);
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
        // bits of st_mode.
        EXPECT_EQ(status.st_mode & 07777, recorded[i].mode);
        EXPECT_EQ(status.st_mtim.tv_sec, recorded[i].mtimeSeconds);
        EXPECT_EQ(static_cast<std::uint32_t>(status.st_mtim.tv_nsec), recorded[i].mtimeNanoseconds);
    }
    // The 100000-byte file is reported to the host as a written file by name.
    EXPECT_NE(std::find(m_host.calls.begin(), m_host.calls.end(),
                        "Line Writting file " + paths[1].native()),
              m_host.calls.end());
    EXPECT_EQ(m_host.calls.front(), "OpenProgress Running restore ... 1");
}

TEST_F(RestoreRun, UnderAFolderTheItemsFoldersAreRecreated) {
    const auto paths = BackUp({{"Users/a/doc.txt", "doc"}});
    const fs::path folder = m_temp / "Restore";
    fs::create_directories(folder);
    RestoreUnder(folder);
    EXPECT_EQ(Restore({0}), 0);
    // /…/source/Users/a/doc.txt goes to /…/Restore/…/source/Users/a/doc.txt.
    const fs::path target = folder / paths[0].relative_path();
    EXPECT_EQ(test::ReadFileBytes(target), "doc");
    EXPECT_EQ(LogLines()[1], " Succeeded--File " + Q(target));
}

TEST_F(RestoreRun, TwoItemsForOneTargetMeetTheExistingFilePolicy) {
    // Names that differ only in their separators land on the same place below a folder; the
    // second is a small file (written ahead too) or a large one (written in turn).
    const std::string large(2u << 20, 'L');
    // Each pair of names is tried with a small second item and a 2 MiB one (2u << 20 is 2097152
    // bytes), so both ways of writing meet the policy.
    for (const std::string& second : {std::string("second"), large}) {
        for (const std::string& name : {std::string("//data/x.txt"), std::string("/data//x.txt")}) {
            MakeFile("one", "first");
            MakeFile("two", second);
            const fs::path archive = m_temp / "dups.tkw";
            // The archive is made afresh each round, so it holds just these two items.
            fs::remove(archive);
            {
                CZipEx zip;
                ASSERT_EQ(zip.CreateZip(archive), 1);
                ASSERT_EQ(zip.AddFile(m_source / "one", "/data/x.txt"), 1);
                ASSERT_EQ(zip.AddFile(m_source / "two", name), 1);
            }
            ASSERT_TRUE(m_engine.LoadBackupFile(archive));
            RestoreUnder(m_temp / "out");
            // The output folder is emptied each round, so the first item always lands on a free
            // name.
            fs::remove_all(m_temp / "out");
            fs::create_directories(m_temp / "out");
            // Policy 1 is skip, as StoredPoliciesSkipOrOverwrite shows.
            WriteProfileInt(profile::kActionToTakeWhenFileAlreadyExists, 1);
            EXPECT_EQ(Restore({0, 1}), 0);
            ExpectCounters(m_restored, 0, 1, 1, 0);
            // The log keeps the name as stored, with its leading slashes removed: "//data/x.txt"
            // shows as out/data/x.txt and "/data//x.txt" as out/data//x.txt, though both write
            // out/data/x.txt.
            const std::string shown =
                (m_temp / "out").native() + "/" + name.substr(name.find_first_not_of('/'));
            ASSERT_EQ(LogLines().size(), 4u) << name;
            EXPECT_EQ(LogLines()[2],
                      " Skipped--File " + Q(shown) + "! The file already exists on the same path.");
            // The first item keeps the place; the second, reaching an existing file, is skipped.
            EXPECT_EQ(test::ReadFileBytes(m_temp / "out" / "data" / "x.txt"), "first")
                << second.size() << " " << name;
        }
    }
}

// Many small files, written ahead while the next ones are judged, among items judged in turn (one
// that exists, a large one) and one whose name appears after it was judged: the lines and the
// counters keep the order of the items, and the one that appeared is judged again at its turn.
TEST_F(RestoreRun, FilesWrittenAheadKeepTheOrderAndAFileThatAppearsIsJudgedAgain) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 60; ++i) {
        // Seven files a folder, so the 60 files fall in d0 to d8; item 45, for one, is d6/f145.
        const std::string name = "d" + std::to_string(i / 7) + "/f" + std::to_string(100 + i);
        // Item 20 alone is 2 MiB, large enough to be written in turn rather than ahead.
        files.emplace_back(name, i == 20 ? std::string(2u << 20, 'L') : "file " + name);
    }
    const auto paths = BackUp(files);
    const fs::path out = m_temp / "out";
    RestoreUnder(out);
    WriteProfileInt(profile::kActionToTakeWhenFileAlreadyExists, 1);
    const auto target = [&](int i) { return out / paths[i].relative_path(); };
    fs::create_directories(target(33).parent_path());
    // Item 33's target exists before the run, so it is judged existing at once.
    test::WriteFileBytes(target(33), "mine, before");
    // Item 45 appears once it is judged new, before it is written.
    m_host.onCall = [&](const std::string& call) {
        // Runs when the host is told item 45 is being written, so the file appears after the item
        // was judged new.
        if (call == "Line Writting file " + target(45).native()) {
            fs::create_directories(target(45).parent_path());
            test::WriteFileBytes(target(45), "mine, meanwhile");
        }
    };
    std::vector<int> all(files.size());
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(Restore(all), 0);
    m_host.onCall = nullptr;

    Lines expected = {" Restore started ..."};
    for (int i = 0; i < static_cast<int>(files.size()); ++i) {
        // Only items 33 and 45 meet an existing file; every other item gets a success line at its
        // own place in the order.
        expected.push_back(i == 33 || i == 45 ? " Skipped--File " + Q(target(i)) +
                                                    "! The file already exists on the same path."
                                              : " Succeeded--File " + Q(target(i)));
    }
    expected.push_back(" Restore finished!");
    const Lines lines = LogLines();
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], expected[i]) << i;
    }
    // 60 items less the two skipped give 58 succeeded.
    ExpectCounters(m_restored, 0, 2, 58, 0);
    EXPECT_EQ(test::ReadFileBytes(target(33)), "mine, before");
    EXPECT_EQ(test::ReadFileBytes(target(45)), "mine, meanwhile");
    EXPECT_EQ(test::ReadFileBytes(target(59)), files[59].second);
    EXPECT_EQ(test::ReadFileBytes(target(20)), files[20].second);
}

TEST_F(RestoreRun, TheFreeSpaceTestKeeps150MebibytesAndLetsEqualityPass) {
    BackUp({{"ten", "0123456789"}});
    fs::remove(m_source / "ten");
    for (const auto& [freeBytes, written] :
         std::vector<std::pair<std::uint64_t, bool>>{{157'286'409, false}, {157'286'410, true}}) {
        // Removed each round so the item is new and only the free-space test can stop it.
        fs::remove(m_source / "ten");
        m_engine.SetFreeSpaceQuery([&](const fs::path&) { return freeBytes; });
        EXPECT_EQ(Restore({0}), 0);
        EXPECT_EQ(m_restored.succeeded, written ? 1 : 0) << freeBytes;
        EXPECT_EQ(m_restored.skipped, written ? 0 : 1) << freeBytes;
        if (!written) {
            // The space before the "!" is part of the expected text.
            EXPECT_EQ(LogLines()[1], " Skipped--File " + Q(m_source / "ten") +
                                         " ! The file cannot be written because you have not "
                                         "enough free space!");
        }
    }
}

TEST_F(RestoreRun, StoredPoliciesSkipOrOverwrite) {
    const auto paths = BackUp({{"f", "from backup"}});
    const struct {
        std::int32_t policy;
        std::string line;
        std::string content;
        int overwritten, skipped;
    } cases[] = {
        {1, " Skipped--File " + Q(paths[0]) + "! The file already exists on the same path.",
         "changed", 0, 1},
        {0, " Overwritten succeeded--File " + Q(paths[0]), "from backup", 1, 0},
        // A value no choice has replaces nothing, and says so.
        {7, " Skipped--File " + Q(paths[0]) + "! The file already exists on the same path.",
         "changed", 0, 1},
    };
    for (const auto& c : cases) {
        // Written before every case, so the target exists and differs from the backup.
        test::WriteFileBytes(paths[0], "changed");
        WriteProfileInt(profile::kActionToTakeWhenFileAlreadyExists, c.policy);
        EXPECT_EQ(Restore({0}), 0);
        ExpectCounters(m_restored, c.overwritten, c.skipped, 0, 0);
        EXPECT_EQ(LogLines().size(), c.line.empty() ? 2u : 3u);
        if (!c.line.empty()) {
            EXPECT_EQ(LogLines()[1], c.line);
        }
        EXPECT_EQ(test::ReadFileBytes(paths[0]), c.content) << c.policy;
    }
}

TEST_F(RestoreRun, AskingTakesDontAskAgainIntoAccountWithinTheRun) {
    const auto paths = BackUp({{"a", "A"}, {"b", "B"}, {"c", "C"}});
    for (const auto& path : paths) {
        test::WriteFileBytes(path, "local");
    }
    WriteProfileInt(profile::kActionToTakeWhenFileAlreadyExists, 2);
    // Overwrite without the box: the next file asks again. Skip with the box: the rest follow.
    m_host.fileExistsReplies = {{Answer::Overwrite, false}, {Answer::Skip, true}};
    EXPECT_EQ(Restore({0, 1, 2}), 0);
    // a is overwritten; b is skipped by the answer and c by the box, without a third prompt.
    ExpectCounters(m_restored, 1, 2, 0, 0);
    EXPECT_EQ(m_host.fileExistsTexts,
              (Lines{"The file " + paths[0].native() + " already exists!",
                     "The file " + paths[1].native() + " already exists!"}));
    EXPECT_EQ(
        LogLines(),
        (Lines{" Restore started ...", " Overwritten succeeded--File " + Q(paths[0]),
               " Skipped--File " + Q(paths[1]),
               " Skipped--File " + Q(paths[2]) + "! The file already exists on the same path.",
               " Restore finished!"}));
    // Ticking the box stores the chosen answer as the policy: Skip becomes 1.
    EXPECT_EQ(GetProfileInt(profile::kActionToTakeWhenFileAlreadyExists), 1);
    EXPECT_EQ(std::count(m_host.calls.begin(), m_host.calls.end(), "Wait 4000"), 1)
        << "only the first prompt of a run waits";
}

TEST_F(RestoreRun, ClosingTheFileExistsPromptCancelsTheRunAndStoresNothing) {
    const auto paths = BackUp({{"a", "A"}, {"b", "B"}});
    // No reply is queued for the host here, which this test treats as the prompt being closed.
    test::WriteFileBytes(paths[0], "local");
    WriteProfileInt(profile::kActionToTakeWhenFileAlreadyExists, 2);
    // Return value 1 is a cancelled run, as the caption check in
    // CancelPathsEndTheRunWithTheCountersSoFar maps it.
    EXPECT_EQ(Restore({0, 1}), 1);
    EXPECT_EQ(LogLines(), (Lines{" Restore started ...", " User has cancelled."}));
    // Policy 2 (ask) stays stored, since no choice was made.
    EXPECT_EQ(GetProfileInt(profile::kActionToTakeWhenFileAlreadyExists), 2);
    EXPECT_EQ(test::ReadFileBytes(paths[0]), "local");
    // No progress dialog is left open after the cancel.
    EXPECT_EQ(m_host.progressOpen, 0);
}

TEST_F(RestoreRun, AnExistingFileThatCannotBeReplacedIsKeptAndCountedFailed) {
    const auto paths = BackUp({{"stuck", "new"}});
    test::WriteFileBytes(paths[0], "old");
    // The descriptor is needed for the ioctl that sets and later clears the immutable flag.
    const int fd = ::open(paths[0].c_str(), O_RDONLY);
    int flags = FS_IMMUTABLE_FL;
    // Setting the immutable flag needs a file system that supports it and the CAP_LINUX_IMMUTABLE
    // capability; without them the test is skipped.
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "this file system or user cannot make a file immutable";
    }
    WriteProfileInt(profile::kActionToTakeWhenFileAlreadyExists, 0);
    EXPECT_EQ(Restore({0}), 0);
    // The flag is cleared right after the run, so the file can still be replaced and removed by
    // the later steps and the fixture.
    flags = 0;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    ExpectCounters(m_restored, 0, 0, 0, 1);
    EXPECT_EQ(LogLines()[1],
              " Overwritten failed--File " + Q(paths[0]) +
                  " cannot be deleted: it is protected against change (immutable or append-only)!");
    EXPECT_EQ(test::ReadFileBytes(paths[0]), "old");

    // One another program holds is said to be in use.
    const int holder = ::open(paths[0].c_str(), O_RDONLY);
    // flock takes an advisory exclusive lock, which the engine reports as the file being used by
    // another program.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(Restore({0}), 0);
    ::close(holder);
    ExpectCounters(m_restored, 0, 0, 0, 1);
    EXPECT_EQ(LogLines()[1], " Overwritten failed--File " + Q(paths[0]) +
                                 " cannot be deleted. Might be used by other application!");
    EXPECT_EQ(test::ReadFileBytes(paths[0]), "old");
}

// Items come in tree order, not in the order of the archive: the bar follows the run's own order,
// only forward, to its end.
TEST_F(RestoreRun, TheProgressBarOnlyMovesForwardAndEndsFull) {
    const auto paths = BackUp({{"z/late", "1"}, {"m/middle", "22"}, {"a/early", "333"}});
    for (const auto& path : paths) {
        fs::remove(path);
    }
    // Indexes are given in reverse; the run works in tree order, yet the bar must still rise one
    // step per item.
    EXPECT_EQ(Restore({2, 1, 0}), 0);
    std::vector<std::string> progress;
    for (const std::string& call : m_host.calls) {
        if (call.rfind("Progress ", 0) == 0) {
            progress.push_back(call);
        }
    }
    EXPECT_EQ(progress, (Lines{"Progress 0/3", "Progress 1/3", "Progress 2/3", "Progress 3/3"}));
    ASSERT_FALSE(m_host.figures.empty());
    const ProgressFigures& last = m_host.figures.back();
    EXPECT_EQ(last.filesDone, 3u);
    EXPECT_EQ(last.filesTotal, 3u);
    // The three files hold 1, 2 and 3 bytes, so 6 bytes in all.
    EXPECT_EQ(last.bytesDone, 6u);
    EXPECT_EQ(last.bytesTotal, 6u);
    EXPECT_EQ(ProgressPermille(last), 1000);
}

TEST_F(RestoreRun, CancelPathsEndTheRunWithTheCountersSoFar) {
    const auto paths = BackUp({{"a", "A"}, {"b", "B"}, {"c", "C"}});
    for (const auto& path : paths) {
        fs::remove(path);
    }
    // The prompt before the run.
    WriteProfileInt(profile::kRestorePromptDontShowAgain, 0);
    // A false answer to the restore prompt cancels before anything else: the host sees only that
    // one call.
    m_host.restorePromptAnswer = false;
    EXPECT_EQ(Restore({0, 1, 2}), 1);
    EXPECT_EQ(LogLines(), (Lines{" Restore started ...", " User has cancelled."}));
    EXPECT_EQ(m_host.calls, Lines{"RestorePrompt"});

    // The progress dialog's Cancel after two items.
    WriteProfileInt(profile::kRestorePromptDontShowAgain, 1);
    m_host.cancelChecks = 0;
    // The third cancel check answers yes, which the test expects to fall after the second item is
    // done.
    m_host.cancelAt = [](int check) { return check == 3; };
    EXPECT_EQ(Restore({0, 1, 2}), 1);
    ExpectCounters(m_restored, 0, 0, 2, 0);
    EXPECT_EQ(LogLines().back(), " User has cancelled.");
    // b is already written when the cancel comes and stays; c is never written.
    EXPECT_TRUE(fs::exists(paths[1]));
    EXPECT_FALSE(fs::exists(paths[2]));
    EXPECT_EQ(RestoreStatusCaption(1, m_restored), "Restore was canceled!");
    EXPECT_EQ(RestoreStatusText(m_restored),
              "0 overwritten files\n0 skipped files\n2 succeeded files\n0 failed files");
}

TEST_F(RestoreRun, AMissingRestoreFolderIsAskedForOrPassedOver) {
    BackUp({{"a", "A"}, {"b", "B"}});
    WriteProfileInt(profile::kRestorePathOfFiles, 1);
    // No folder stored: each item asks for one; the first answer is used for that item only.
    const fs::path picked = m_temp / "picked";
    fs::create_directories(picked);
    // One folder is queued per item, since each item asks on its own.
    m_host.browsedFolders = {picked.native(), picked.native()};
    EXPECT_EQ(Restore({0, 1}), 0);
    EXPECT_EQ(m_restored.succeeded, 2);
    EXPECT_EQ(
        std::count(m_host.calls.begin(), m_host.calls.end(), "Browse Select the restore folder!"),
        2);
    // One wait for each of the two messages that ask for a folder.
    EXPECT_EQ(std::count(m_host.calls.begin(), m_host.calls.end(), "Wait 5000"), 2);
    EXPECT_EQ(m_host.messages, (Lines{"You must select the restore folder!",
                                      "You must select the restore folder!"}));

    // A stored folder that does not exist: Ignore passes the item over, Abort cancels.
    WriteProfileString(profile::kRestorePath, (m_temp / "gone").native());
    m_host.messages.clear();
    // Retry asks again for the first item, Ignore passes it over, and Abort at the second item
    // cancels the run: three messages, no counts.
    m_host.messageAnswers = {IEngineHost::Answer::Retry, IEngineHost::Answer::Ignore,
                             IEngineHost::Answer::Abort};
    EXPECT_EQ(Restore({0, 1}), 1);
    ExpectCounters(m_restored, 0, 0, 0, 0);
    EXPECT_EQ(m_host.messages.size(), 3u);
    // The message adds a slash after the folder name.
    EXPECT_EQ(m_host.messages[0],
              "The folder " + (m_temp / "gone").native() + "/ does not exists!");
    EXPECT_EQ(LogLines(), (Lines{" Restore started ...", " User has cancelled."}));
}

TEST_F(RestoreRun, NamesThatWouldLeaveTheFolderAreNeverWrittenOutsideIt) {
    MakeFile("evil", "payload");
    const fs::path archive = m_temp / "hostile.tkw";
    {
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(archive), 1);
        // Restored below the folder, this name's ".." parts would climb out of it.
        ASSERT_EQ(zip.AddFile(m_source / "evil", "/../../escaped.txt"), 1);
        // Restored at its own path, this name climbs out of out with "..".
        ASSERT_EQ(zip.AddFile(m_source / "evil", (m_temp / "out" / ".." / "escaped2.txt").native()),
                  1);
    }
    ASSERT_TRUE(m_engine.LoadBackupFile(archive));
    const fs::path folder = m_temp / "out";
    fs::create_directories(folder);
    RestoreUnder(folder);
    EXPECT_EQ(Restore({0}), 0);
    // The second item is restored at its stored path, not below a folder.
    WriteProfileInt(profile::kRestorePathOfFiles, 0);
    EXPECT_EQ(Restore({1}), 0);
    // Only the latest run is counted here: the name with ".." fails.
    EXPECT_EQ(m_restored.failed, 1);
    EXPECT_FALSE(fs::exists(m_temp / "escaped.txt"));
    EXPECT_FALSE(fs::exists(m_temp / "escaped2.txt"));
    EXPECT_FALSE(fs::exists(m_temp.path().parent_path() / "escaped.txt"));
}

TEST_F(RestoreRun, NothingLoadedFailsTheRun) {
    // Return value 2 with nothing loaded, before any host call.
    EXPECT_EQ(Restore({0}), 2);
    EXPECT_EQ(LogLines(), Lines{" Restore failed!"});
    EXPECT_TRUE(m_host.calls.empty());
    EXPECT_EQ(RestoreStatusCaption(2, m_restored), "Restore failed!");
}

TEST_F(RestoreRun, ATargetThatCannotBeWrittenIsSkippedWithItsFolderAndReason) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a restore as another user";
    }
    BackUp({{"a", "A"}});
    // A folder only root may write to, and a restore run by another user.
    const fs::path folder = m_temp / "root-only";
    fs::create_directories(folder);
    // Others may enter and read m_temp and the folder but not write to them, so the unprivileged
    // child can reach the folder yet cannot write in it.
    fs::permissions(m_temp.path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(m_temp / "logs");
    // The logs folder is open to every user, so the child can still write there after changing
    // user.
    fs::permissions(m_temp / "logs", fs::perms::all);
    RestoreUnder(folder);
    const CFixedRestoreOptions options(1, folder.native(), 1);
    // Only the forked child changes user; the test process stays root for the final check.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, since once the user id is no longer root the process may not
        // change its group; 65534 is used for both.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(10);
        }
        m_log.clear();
        const int result = m_engine.RestoreItems({0}, m_restored, options);
        const Lines log = LogLines();
        // gtest failures in the child would not reach the parent, so all the checks are folded
        // into its exit code.
        const bool ok = result == 0 && m_restored.skipped == 1 && m_restored.leftOut == 1 &&
                        log.size() == 3 &&
                        log[1].find(" ! The file cannot be written in " + folder.native() +
                                    ": Permission denied!") != std::string::npos;
        ::_exit(ok ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    // Nothing was written below the folder by the refused item.
    EXPECT_FALSE(fs::exists(folder / m_source.relative_path() / "a"));
}

// A run that finished without doing everything asked never says it succeeded.
TEST(StatusTexts, AFinishedRunWithFilesNotDoneSaysHowMany) {
    struct Case {
        BackupCounters counters;
        std::string caption;
        std::string text;
    };
    // Braces fill added, skipped and failed in that order, as the texts show: {2, 0, 1, 0} reads 2
    // added, 0 skipped, 1 failed.
    BackupCounters failed{2, 0, 1, 0};
    BackupCounters leftOut{2, 1, 0, 0};
    leftOut.leftOut = 1;
    BackupCounters changing{2, 0, 0, 0};
    changing.changed = 1;
    BackupCounters kept{2, 0, 0, 0};
    kept.notDeleted = 2;
    const Case cases[] = {
        {failed, "Backup finished with 1 file failed!",
         "2 items were added to the backup\n0 deleted\n0 skipped \n1 failed"},
        {leftOut, "Backup finished with 1 file failed!",
         "2 items were added to the backup\n0 deleted\n1 skipped \n1 of them could not be read "
         "or stored"},
        {changing, "Backup finished with 1 file failed!",
         "2 items were added to the backup\n0 deleted\n0 skipped \n1 stored while they changed"},
        {kept, "Backup finished with 2 files failed!",
         "2 items were added to the backup\n0 deleted\n2 not deleted\n0 skipped "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BackupStatusCaption(0, c.counters), c.caption);
        EXPECT_EQ(BackupStatusText(c.counters), c.text);
        // Code 1 gives the cancelled caption whatever the counters hold.
        EXPECT_EQ(BackupStatusCaption(1, c.counters), "Backup was cancelled!");
    }
    RestoreCounters restored{0, 3, 5, 1};
    restored.leftOut = 2;
    // The caption counts failed and left-out files together: 1 failed plus 2 left out gives 3.
    EXPECT_EQ(RestoreStatusCaption(0, restored), "Restore finished with 3 files failed!");
    EXPECT_EQ(RestoreStatusText(restored),
              "0 overwritten files\n3 skipped files\n5 succeeded files\n1 failed files\n2 of "
              "the skipped could not be written");
    EXPECT_EQ(RestoreStatusCaption(1, restored), "Restore was canceled!");
}

TEST(StatusTexts, CaptionsAndCountsAsTheDialogsShowThem) {
    const BackupCounters clean{3, 1, 0, 0};
    EXPECT_EQ(BackupStatusCaption(0, clean), "Backup succeeded!");
    EXPECT_EQ(BackupStatusCaption(1, clean), "Backup was cancelled!");
    // A code other than 0 or 1 gives the plain "Backup Status" caption, as 5 gives "Restore
    // Status" below.
    EXPECT_EQ(BackupStatusCaption(2, clean), "Backup Status");
    EXPECT_EQ(BackupStatusText(clean), "3 items were added to the backup\n0 deleted\n1 skipped ");
    EXPECT_EQ(RestoreStatusCaption(0, {}), "Restore succeeded!");
    EXPECT_EQ(RestoreStatusCaption(5, {}), "Restore Status");
    EXPECT_EQ(RestoreStatusText({0, 2, 3, 4}),
              "0 overwritten files\n2 skipped files\n3 succeeded files\n4 failed files");
    // The first argument tells whether a backup is loaded and the second whether items are
    // selected; each false one gives its own message, and both true give no message.
    EXPECT_EQ(CheckRestoreCanStart(false, true)->message,
              "Before restore files you must load a backup file!");
    EXPECT_EQ(CheckRestoreCanStart(true, false)->message,
              "You must select the files and folders before running restore");
    EXPECT_FALSE(CheckRestoreCanStart(true, true).has_value());
}

}  // namespace
}  // namespace tkw

namespace tkw {
namespace {

TEST_F(RestoreRun, EveryItemAskedForGetsALineAndACountAndTheNewestCopyOfANameWins) {
    const fs::path f = MakeFile("f", "a file");
    const fs::path old = MakeFile("old", "old copy");
    const fs::path fresh = MakeFile("new", "new copy");
    const std::string base = (m_temp / "items").native();
    {
        // Items no backup run makes, but an archive may hold: a name that is also a folder of
        // another item (a file that became a folder between two appends), and a name twice.
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(m_temp / "odd.tkw"), 1);
        // Items 0 to 3 are f, the old dup, f/inner below the file f, and the new dup.
        ASSERT_EQ(zip.AddFile(f, base + "/f"), 1);
        ASSERT_EQ(zip.AddFile(old, base + "/dup"), 1);
        ASSERT_EQ(zip.AddFile(f, base + "/f/inner"), 1);
        ASSERT_EQ(zip.AddFile(fresh, base + "/dup"), 1);
    }
    ASSERT_TRUE(m_engine.LoadBackupFile(m_temp / "odd.tkw"));
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        names.push_back(m_engine.LoadedArchive()->GetItemFileName(i));
    }
    // The lookup by name returns the later index, 3, for the name added twice.
    EXPECT_EQ(m_engine.LoadedArchive()->FindZipItem(base + "/dup"), 3) << "the newest copy";
    const std::vector<int> all = ItemsInTreeOrder(names);
    // Tree order puts both dup items before f, and f before f/inner.
    ASSERT_EQ(all, (std::vector<int>{1, 3, 0, 2}));
    const fs::path folder = m_temp / "restored";
    fs::create_directories(folder);
    const CFixedRestoreOptions options(IRestoreOptions::kUnderFolder, folder.native(),
                                       IRestoreOptions::kSkip);
    m_log.clear();
    ASSERT_EQ(m_engine.RestoreItems(all, m_restored, options), 0);
    const fs::path under = folder / fs::path(base).relative_path();
    // The old dup is reported under its stored name, not below the folder, and f/inner fails
    // because f was restored as a file.
    EXPECT_EQ(LogLines(),
              (Lines{" Restore started ...",
                     " Skipped--File " + Q(base + "/dup") +
                         " because a newer copy with the same name and path is restored!",
                     " Succeeded--File " + Q(under / "dup"), " Succeeded--File " + Q(under / "f"),
                     " Failed--File " + Q(under / "f/inner") + ": " + (under / "f").native() +
                         " is not a folder!",
                     " Restore finished!"}));
    // The old dup counts as skipped, the new dup and f as succeeded, and f/inner as failed.
    ExpectCounters(m_restored, 0, 1, 2, 1);
    // Skipping for a newer copy is not counted as a file that could not be written.
    EXPECT_EQ(m_restored.leftOut, 0);
    EXPECT_EQ(test::ReadFileBytes(under / "dup"), "new copy");
    EXPECT_EQ(test::ReadFileBytes(under / "f"), "a file");
}

}  // namespace
}  // namespace tkw
