/*
 * Tests the engine's backup, restore, load and verify run objects. Each test drives one object
 * through Run, then reads back its counters, progress figures, current item and list of failures
 * or damaged items, which pair each item with a system error number and text. Most tests first use
 * the fixture's Run to write a backup, so the restore, load and verify runs have an archive to
 * read. The files, temporary folders, engine, host and log lines all come from the EngineFixture.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/BackupRun.h"
#include "engine/LoadRun.h"
#include "engine/RestoreRun.h"
#include "engine/VerifyRun.h"
#include "shell/profile/ProfileKeys.h"
#include "shell/profile/ProfileStore.h"
#include "tests/support/EngineFixture.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;

// Adds nothing to the fixture; it only gives these tests a suite name.
class RunObjects : public test::EngineFixture {};

// A backup run knows, once it is over, what it did, how far it got and why each file was not done.
TEST_F(RunObjects, ABackupRunKeepsItsCountsFiguresAndTheReasonOfEveryFileNotDone) {
    const fs::path kept = MakeFile("kept", std::string(1000, 'k'));
    const fs::path held = MakeFile("held", "held by another program");
    const fs::path missing = m_source / "missing";
    // The exclusive lock must be held across the backup run and dropped only afterwards, so that
    // the run's own attempt to lock held fails with EWOULDBLOCK.
    const int holder = ::open(held.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    CBackupRun run(m_engine);
    // Of the three items, kept is added while held and missing are left out, which gives added 1
    // and leftOut 2.
    EXPECT_EQ(run.Run(BasePath(), 0, {kept, held, missing}, false), kRunFinished);
    ::close(holder);
    EXPECT_EQ(run.Counters().added, 1u);
    EXPECT_EQ(run.Counters().leftOut, 2u);
    EXPECT_TRUE(run.Counters().LeftWorkUndone());
    ASSERT_EQ(run.Failures().size(), 2u);
    EXPECT_EQ(run.Failures().size(), run.Counters().NotDone()) << "as many as the caption counts";
    EXPECT_EQ(run.Failures()[0].item, held.native());
    EXPECT_EQ(run.Failures()[0].error,
              (Error{EWOULDBLOCK, "the file is in use by another program"}));
    EXPECT_EQ(run.Failures()[1].item, missing.native());
    EXPECT_EQ(run.Failures()[1].error, (Error{ENOENT, "the file not exists"}));
    // filesDone counts every file tried, the two that failed included, so it reaches 3 of 3.
    EXPECT_EQ(run.Figures().filesDone, 3u);
    EXPECT_EQ(run.Figures().filesTotal, 3u);
    EXPECT_TRUE(run.Figures().totalsKnown);
    EXPECT_EQ(run.Figures().bytesDone, run.Figures().bytesTotal);
    EXPECT_GE(run.Figures().bytesDone, 1000u);
    // After the run, CurrentItem still names the last item handled, which is missing.
    EXPECT_EQ(run.CurrentItem(), missing.native());
    EXPECT_TRUE(run.LastError().empty());
    EXPECT_TRUE(m_engine.IsBackupLoaded()) << "the backup written stays open in the engine";
}

TEST_F(RunObjects, ARestoreRunKeepsTheReasonOfEveryItemThatFailed) {
    const fs::path a = MakeFile("a", "alpha");
    const fs::path b = MakeFile("b", std::string(300000, 'b'));
    ASSERT_EQ(Run({a, b}), kRunFinished);
    // Setting this profile key keeps the restore from stopping to ask first.
    WriteProfileInt(profile::kRestorePromptDontShowAgain, 1);
    fs::remove(a);
    // Where b goes a folder stands: it can be neither replaced nor written.
    fs::remove(b);
    fs::create_directory(b);

    CZipEx& archive = *m_engine.LoadedArchive();
    const CFixedRestoreOptions options(IRestoreOptions::kOriginalPaths, "",
                                       IRestoreOptions::kOverwrite);
    // The first callable reports 2^63−1 for any path. The other two answer true for every call.
    CRestoreRun run(
        {archive, m_host, [](const fs::path&) { return ~std::uint64_t{0} >> 1; },
         [](const fs::path&) { return true; }, [](int, const fs::path&) { return true; }},
        options);
    // Items 0 and 1 are a and b, in the order they were backed up.
    EXPECT_EQ(run.Run({0, 1}), kRunFinished);
    EXPECT_EQ(run.Counters().succeeded, 1);
    EXPECT_EQ(run.Counters().failed, 1);
    EXPECT_EQ(run.Figures().filesDone, 2u);
    // 5 bytes of "alpha" plus the 300000 bytes of b make 300005.
    EXPECT_EQ(run.Figures().bytesTotal, 300005u);
    EXPECT_EQ(run.CurrentItem(), b.native());
    EXPECT_EQ(test::ReadFileBytes(a), "alpha");
    ASSERT_EQ(run.Failures().size(), 1u);
    EXPECT_EQ(run.Failures()[0].item, b.native());
    EXPECT_EQ(run.Failures()[0].error, (Error{EISDIR, "cannot be deleted: it is a folder"}));
    EXPECT_TRUE(test::HasLine(LogLines(), " Overwritten failed--File " + test::Q(b) +
                                              " cannot be deleted: it is a folder!"))
        << "the true reason, not a program that might use it";
}

// The system's error number travels from the failed call in the archive layer to the run's list.
TEST_F(RunObjects, AFailureKeepsTheSystemsErrorNumberFromTheCallToTheRunsList) {
    const fs::path file = MakeFile("d/f", "bytes");
    ASSERT_EQ(Run({file}), kRunFinished);
    WriteProfileInt(profile::kRestorePromptDontShowAgain, 1);
    // The chosen folder cannot be made: a file stands where its parent must be.
    const fs::path inTheWay = m_temp / "in the way";
    test::WriteFileBytes(inTheWay, "in the way");
    const fs::path under = inTheWay / "restored";

    const CFixedRestoreOptions options(IRestoreOptions::kUnderFolder, under.native(),
                                       IRestoreOptions::kSkip);
    CRestoreRun run(
        {*m_engine.LoadedArchive(), m_host, [](const fs::path&) { return ~std::uint64_t{0} >> 1; },
         [](const fs::path&) { return true; }, [](int, const fs::path&) { return true; }},
        options);
    EXPECT_EQ(run.Run({0}), kRunFinished);
    ASSERT_EQ(run.Failures().size(), 1u);
    EXPECT_EQ(run.Failures()[0].error.code, ENOTDIR) << run.Failures()[0].error;
    EXPECT_NE(run.Failures()[0].error.text.find(std::strerror(ENOTDIR)), std::string::npos);
    // The file in the way must be left as it was.
    EXPECT_EQ(test::ReadFileBytes(inTheWay), "in the way");
    // The log names the target as under joined with the file's path relative to the root.
    EXPECT_TRUE(test::HasLine(LogLines(), " Failed--File " + test::Q(under / file.relative_path()) +
                                              ": " + run.Failures()[0].error.text + "!"));
}

TEST_F(RunObjects, ALoadRunListsTheItemsOrSaysWhyItCouldNot) {
    ASSERT_EQ(Run({MakeFile("a"), MakeFile("b")}), kRunFinished);
    // Unloading makes the load run open the backup file itself rather than use the engine's open
    // copy.
    m_engine.UnloadBackupFile();

    CLoadRun missing(m_host);
    // A missing file gives kRunFailed and ENOENT, and there is no archive to take.
    EXPECT_EQ(missing.Run(m_temp / "no such.tkw"), kRunFailed);
    EXPECT_EQ(missing.Failure().code, ENOENT);
    EXPECT_EQ(missing.TakeArchive(), nullptr);

    CLoadRun load(m_host);
    EXPECT_EQ(load.Run(BackupFile()), kRunFinished);
    EXPECT_EQ(load.Failure(), Error{});
    EXPECT_EQ(load.ItemsTotal(), 2u);
    // TakeArchive hands the opened archive over to the caller.
    const std::unique_ptr<CZipEx> archive = load.TakeArchive();
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->GetNrOfFiles(), 2);
    // This log line comes from the failed load of the missing file above.
    EXPECT_TRUE(test::HasLine(LogLines(), " Failed--Backup file not exists!"));
}

TEST_F(RunObjects, AVerifyRunNamesEachDamagedItemWithItsReason) {
    // The bytes come from a linear congruential sequence: each step keeps the state's top byte.
    // Such bytes hardly compress, so the item's data fills most of the backup file and its middle
    // byte falls in that data.
    std::string noise(200000, '\0');
    std::uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    const fs::path file = MakeFile("noise", noise);
    ASSERT_EQ(Run({file}), kRunFinished);
    m_engine.UnloadBackupFile();
    {
        CVerifyRun intact;
        ASSERT_EQ(intact.Run(BackupFile()), kRunFinished);
        EXPECT_FALSE(intact.FoundDamage());
        EXPECT_EQ(intact.ItemsTotal(), 1u);
    }
    std::string bytes = test::ReadFileBytes(BackupFile());
    // XOR with 0x5A changes the middle byte in every case, since 0x5A is not zero.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
    test::WriteFileBytes(BackupFile(), bytes);

    CVerifyRun damaged;
    ASSERT_EQ(damaged.Run(BackupFile()), kRunFinished);
    EXPECT_TRUE(damaged.FoundDamage());
    ASSERT_EQ(damaged.Damaged().size(), 1u);
    EXPECT_EQ(damaged.Damaged()[0].item, file.native());
    EXPECT_FALSE(damaged.Damaged()[0].error.text.empty());

    // A file that cannot be opened fails the whole run, with a reason given.
    CVerifyRun unopened;
    EXPECT_EQ(unopened.Run(m_temp / "no such.tkw"), kRunFailed);
    EXPECT_FALSE(unopened.Failure().text.empty());
}

}  // namespace
}  // namespace tkw
