// The real tarnwick-cli, started as scripts start it.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "components/archive/ZipEx.h"
#include "tests/components/archive/ArchiveTestSupport.h"
#include "tests/components/archive/CraftedArchive.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Each test gets a temporary root with src/sub already made and an environment built from that
// root, so the tool's settings and output stay inside it.
class CliCommand : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_root / "src" / "sub");
        m_environment = test::IsolatedEnvironment(m_root.path());
    }

    struct Result {
        int code;
        std::string output;  // standard output and error together
    };

    // `fileSizeLimit`: the largest file the tool may write (ulimit -f), in bytes.
    Result Cli(std::vector<std::string> arguments,
               std::optional<rlim_t> fileSizeLimit = std::nullopt) const {
        ChildProcess::Options options;
        options.arguments = {TARNWICK_CLI};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = m_environment;
        options.stdoutToo = true;
        options.fileSizeLimit = fileSizeLimit;
        ChildProcess child(options);
        const int code = child.Wait();
        return {code, child.StandardError()};
    }

    // Writes the bytes to a file below src and returns its full path, for use as an argument or as
    // an expected name.
    fs::path Source(const std::string& name, const std::string& bytes) {
        const fs::path path = m_root / "src" / name;
        WriteFileBytes(path, bytes);
        return path;
    }

    // The file a backup with --to out and --name set produces, with the .tkw ending added to the
    // name.
    std::string Archive() const { return (m_root / "out" / "set.tkw").native(); }

    test::TempDir m_root;
    std::map<std::string, std::string> m_environment;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The whole line of the text that holds `part`; empty when none does.
std::string LineWith(const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start =
        text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    return text.substr(start, text.find('\n', at) - start);
}

TEST_F(CliCommand, BackupDeleteAndRestoreGiveBackTheSameFiles) {
    const fs::path a = Source("a.txt", "alpha");
    const fs::path b = Source("sub/b.bin", std::string(70000, '\x01'));
    ::chmod(b.c_str(), 0751);
    // UTIME_OMIT keeps the access time. The modification time becomes 1234567890 s and 987654321
    // ns, which the restore must bring back exactly.
    const timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 987654321}};
    ::utimensat(AT_FDCWD, b.c_str(), times, 0);
    fs::create_directories(m_root / "out");

    // With this setting stored, the backup deletes each original once it is stored. That is why
    // a.txt is already gone when it is named a second time.
    ASSERT_EQ(
        Cli({"settings", "set", "BackupOptions_A", "DeleteOriginalFilesAfterBackup", "1"}).code, 0);
    // The folder is named with a trailing slash, and a.txt, which lies inside it, is named again
    // after it.
    const auto backup = Cli({"backup", "--to", (m_root / "out").native(), "--name", "set",
                             (m_root / "src").native() + "/", a.native()});
    ASSERT_EQ(backup.code, 0) << backup.output;
    EXPECT_TRUE(Contains(backup.output, " Backup started ...\n")) << backup.output;
    // a.txt, named again after its folder, is gone by then.
    EXPECT_TRUE(Contains(backup.output,
                         " Skipped--File \"" + a.native() + "\" because the file not exists!\n"));
    EXPECT_TRUE(
        Contains(backup.output,
                 "Backup succeeded!\n2 items were added to the backup\n2 deleted\n1 skipped \n"))
        << backup.output;
    // Both originals are gone, so the restore below writes to empty places and overwrites nothing.
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));

    const auto list = Cli({"list", Archive()});
    ASSERT_EQ(list.code, 0);
    // The folders are items too, each before what it holds.
    EXPECT_EQ(list.output, "0\t0\t" + a.parent_path().native() + "\n1\t0\t" +
                               b.parent_path().native() + "\n2\t70000\t" + b.native() + "\n3\t5\t" +
                               a.native() + "\n")
        << "the load's own lines go to the log file only";

    // Without --under, each item goes back to its stored path.
    const auto restore = Cli({"restore", Archive(), "--all"});
    ASSERT_EQ(restore.code, 0) << restore.output;
    EXPECT_TRUE(Contains(restore.output,
                         "Restore succeeded!\n0 overwritten files\n0 skipped files\n2 succeeded "
                         "files\n0 failed files\n"));
    EXPECT_EQ(ReadFileBytes(a), "alpha");
    EXPECT_EQ(ReadFileBytes(b), std::string(70000, '\x01'));
    struct stat status {};
    ASSERT_EQ(::stat(b.c_str(), &status), 0);
    // 07777 keeps the setuid, setgid and sticky bits with the permissions, so 0751 must come back
    // exactly.
    EXPECT_EQ(status.st_mode & 07777, 0751u);
    EXPECT_EQ(status.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(status.st_mtim.tv_nsec, 987654321);
}

TEST_F(CliCommand, IntoAPipeTheRunsPrintNoProgressLine) {
    for (int i = 0; i < 20; ++i) {
        Source("sub/f" + std::to_string(i), std::string(5000, 'x'));
    }
    fs::create_directories(m_root / "out");
    const auto backup = Cli(
        {"backup", "--to", (m_root / "out").native(), "--name", "set", (m_root / "src").native()});
    ASSERT_EQ(backup.code, 0) << backup.output;
    const auto restore =
        Cli({"restore", Archive(), "--all", "--under", (m_root / "back").native()});
    ASSERT_EQ(restore.code, 0) << restore.output;
    // Output is captured through a pipe, so no sign of a drawn line may appear: no carriage
    // return, no escape sequence and no elapsed time.
    for (const std::string& output : {backup.output, restore.output}) {
        EXPECT_EQ(output.find('\r'), std::string::npos) << output;
        EXPECT_EQ(output.find("\033["), std::string::npos) << output;
        EXPECT_EQ(output.find(" elapsed"), std::string::npos) << output;
    }
}

TEST_F(CliCommand, RestoreUnderAFolderAndTheExistingFilePolicy) {
    const fs::path a = Source("a.txt", "alpha");
    ASSERT_EQ(Cli({"backup", "--to", (m_root / "out").native(), "--name", "set", a.native()}).code,
              0);
    const fs::path under = m_root / "restored";
    // Under the folder, an item goes to its stored absolute path made relative, so the whole
    // source path is rebuilt below under.
    const fs::path target = under / a.relative_path();

    // Index 0 is the only item, a.txt, since a single file and no folder was backed up.
    ASSERT_EQ(Cli({"restore", Archive(), "--under", under.native(), "0"}).code, 0);
    EXPECT_EQ(ReadFileBytes(target), "alpha");
    WriteFileBytes(target, "edited");
    // With no choice stored or given, the existing file is kept and the run says so.
    const auto skipped = Cli({"restore", Archive(), "--under", under.native(), "0"});
    EXPECT_TRUE(Contains(skipped.output, "! The file already exists on the same path."))
        << skipped.output;
    EXPECT_EQ(ReadFileBytes(target), "edited");
    // --on-exists overwrite replaces the file and names the target in its success line.
    const auto overwritten =
        Cli({"restore", Archive(), "--under", under.native(), "--on-exists", "overwrite", "0"});
    EXPECT_TRUE(
        Contains(overwritten.output, " Overwritten succeeded--File \"" + target.native() + "\""))
        << overwritten.output;
    EXPECT_EQ(ReadFileBytes(target), "alpha");

    // Without --on-exists the stored choice holds; "ask" cannot be done here and skips.
    for (const auto& [stored, expected] :
         {std::pair{"0", "alpha"}, std::pair{"1", "edited"}, std::pair{"2", "edited"}}) {
        WriteFileBytes(target, "edited");
        ASSERT_EQ(
            Cli({"settings", "set", "RestoreOptions", "ActionToTakeWhenFileAlreadyExists", stored})
                .code,
            0);
        Cli({"restore", Archive(), "--under", under.native(), "0"});
        EXPECT_EQ(ReadFileBytes(target), expected) << "stored choice " << stored;
    }
    // The command line overrides the stored choice.
    WriteFileBytes(target, "edited");
    Cli({"restore", Archive(), "--under", under.native(), "--on-exists", "skip", "0"});
    EXPECT_EQ(ReadFileBytes(target), "edited");
}

TEST_F(CliCommand, ItemsAreListedAndRestoredByThePathsNamed) {
    Source("sub/b.txt", "beta");
    Source("sub/c.txt", "gamma");
    // A file whose name begins with "sub". Matching goes by whole path components, so naming sub
    // must not select it.
    Source("sub2", "not below sub");
    Source("a.txt", "alpha");
    ASSERT_EQ(Cli({"backup", "--to", (m_root / "out").native(), "--name", "set",
                   (m_root / "src").native()})
                  .code,
              0);
    const fs::path sub = m_root / "src" / "sub";

    // A folder named with a trailing slash selects what lies below it.
    const auto list = Cli({"list", Archive(), sub.native() + "/"});
    EXPECT_EQ(list.code, 0) << list.output;
    EXPECT_TRUE(Contains(list.output, "\t" + (sub / "b.txt").native() + "\n")) << list.output;
    EXPECT_TRUE(Contains(list.output, "\t" + (sub / "c.txt").native() + "\n")) << list.output;
    EXPECT_FALSE(Contains(list.output, "sub2")) << list.output;
    EXPECT_FALSE(Contains(list.output, "a.txt")) << list.output;
    const auto listNothing = Cli({"list", Archive(), (m_root / "src" / "nothing").native()});
    // A path that matches nothing makes list exit with 4 and say so.
    EXPECT_EQ(listNothing.code, 4) << listNothing.output;
    EXPECT_TRUE(Contains(listNothing.output,
                         "is named " + (m_root / "src" / "nothing").native() + " or lies below it"))
        << listNothing.output;

    const fs::path under = m_root / "back";
    // One path matches and one does not. The matching items are still restored, and the miss alone
    // makes the exit 4.
    const auto restore = Cli({"restore", Archive(), "--under", under.native(), sub.native(),
                              (m_root / "src" / "nothing").native()});
    EXPECT_EQ(restore.code, 4) << "a PATH that names nothing is work not done";
    EXPECT_TRUE(Contains(restore.output, "tarnwick-cli: nothing in " + Archive() + " is named " +
                                             (m_root / "src" / "nothing").native() +
                                             " or lies below it"))
        << restore.output;
    EXPECT_EQ(ReadFileBytes(under / (sub / "b.txt").relative_path()), "beta");
    EXPECT_EQ(ReadFileBytes(under / (sub / "c.txt").relative_path()), "gamma");
    EXPECT_FALSE(fs::exists(under / (m_root / "src" / "sub2").relative_path()));
    EXPECT_FALSE(fs::exists(under / (m_root / "src" / "a.txt").relative_path()));

    // Indexes still work, beside paths.
    const auto byIndex = Cli({"restore", Archive(), "--under", (m_root / "again").native(), "0"});
    EXPECT_EQ(byIndex.code, 0) << byIndex.output;
}

// A restore of a few items holds only those of the index; what they need from elsewhere in the
// backup (a second name's first one, their attributes) still comes with them.
TEST_F(CliCommand, EachItemRestoredByItsIndexAloneComesBackWhole) {
    const fs::path a = Source("sub/a.txt", "alpha");
    // A second name for a.txt's data. It sorts after a.txt, so restoring it alone must still bring
    // the data stored under the first name.
    ASSERT_EQ(::link(a.c_str(), (m_root / "src" / "sub" / "z-second").c_str()), 0);
    const fs::path b = Source("sub/b.txt", "beta");
    // A user extended attribute with a 5-byte value, which a restore of b.txt alone must carry.
    ASSERT_EQ(::setxattr(b.c_str(), "user.note", "noted", 5, 0), 0);
    ASSERT_EQ(Cli({"backup", "--to", (m_root / "out").native(), "--name", "set",
                   (m_root / "src").native()})
                  .code,
              0);
    const auto list = Cli({"list", Archive()});
    ASSERT_EQ(list.code, 0) << list.output;
    std::istringstream lines(list.output);
    int files = 0;
    for (std::string line; std::getline(lines, line);) {
        // The index is the text before the first tab and the name the text after the last, so a
        // name is taken whole.
        const std::string index = line.substr(0, line.find('\t'));
        const fs::path name = line.substr(line.rfind('\t') + 1);
        // Each index gets its own folder, so every restore starts empty and shows only what that
        // one index brings.
        const fs::path under = m_root / ("back" + index);
        const auto restore = Cli({"restore", Archive(), "--under", under.native(), index});
        ASSERT_EQ(restore.code, 0) << line << "\n" << restore.output;
        const fs::path restored = under / name.relative_path();
        // Nothing was deleted, so the source tree tells which items are files and supplies their
        // expected bytes.
        if (fs::is_regular_file(name)) {
            ++files;
            EXPECT_EQ(ReadFileBytes(restored), ReadFileBytes(name)) << line;
        } else {
            EXPECT_TRUE(fs::is_directory(restored)) << line;
        }
        if (name == b) {
            char value[16] = {};
            // getxattr returns the value's length, 5 for "noted". The zeroed 16-byte buffer leaves
            // the value NUL-ended for the string compare.
            EXPECT_EQ(::getxattr(restored.c_str(), "user.note", value, sizeof value), 5);
            EXPECT_EQ(std::string(value), "noted");
        }
    }
    // a.txt, b.txt and z-second are the three regular files. src and sub come back as folders.
    EXPECT_EQ(files, 3) << list.output;
}

TEST_F(CliCommand, AHostileNameCannotLeaveTheRestoreFolder) {
    const fs::path payload = Source("payload", "bad");
    fs::create_directories(m_root / "out");
    {
        // The archive is written directly, so it can hold a name that no backup of real files
        // would produce.
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(Archive()), 1);
        // Followed from the restore folder, these parent steps would climb above the temporary
        // root.
        ASSERT_EQ(zip.AddFile(payload, "/../../../escaped"), 1);
    }
    const auto result = Cli({"restore", Archive(), "--under", (m_root / "jail").native(), "--all"});
    // The item is refused and counted as failed, and the exit is 4.
    EXPECT_EQ(result.code, 4) << "an item asked for was left out";
    EXPECT_TRUE(Contains(result.output, "1 failed files")) << result.output;
    EXPECT_FALSE(fs::exists(m_root / "escaped"));
    // Neither the root nor the folder holding it gets a file called escaped.
    EXPECT_FALSE(fs::exists(m_root.path().parent_path() / "escaped"));
}

TEST_F(CliCommand, AnOriginalThatCouldNotBeDeletedIsWorkNotDoneAndExitsFour) {
    const fs::path kept = Source("kept", "alpha");
    const fs::path gone = Source("gone", "beta");
    // An immutable file cannot be deleted, even by root.
    const int fd = ::open(kept.c_str(), O_RDONLY);
    int flags = FS_IMMUTABLE_FL;
    // Setting the immutable flag needs a file system that supports it and the right privilege.
    // Without them the test is skipped.
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "this file system or user cannot make a file immutable";
    }
    ASSERT_EQ(
        Cli({"settings", "set", "BackupOptions_A", "DeleteOriginalFilesAfterBackup", "1"}).code, 0);
    const auto backup = Cli({"backup", "--to", (m_root / "out").native(), "--name", "set",
                             kept.native(), gone.native()});
    // The flag is cleared before the checks, so the temporary tree can be removed afterwards.
    flags = 0;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_EQ(backup.code, 4) << backup.output;
    EXPECT_TRUE(Contains(backup.output, " Cannot delete file-- " + kept.native() +
                                            " ! The file might be used in other application !\n"))
        << backup.output;
    // Both files are stored, but only gone is deleted. kept is counted as not deleted, and that
    // alone makes the exit 4.
    EXPECT_TRUE(Contains(backup.output,
                         "2 items were added to the backup\n1 deleted\n1 not "
                         "deleted\n0 skipped \n"))
        << backup.output;
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(gone));
}

// A file size limit (ulimit -f) makes writes past it fail: the item that would cross it fails
// with its reason, the backup goes on and stays readable, and the run is not a success.
TEST_F(CliCommand, ABackupUnderAFileSizeLimitFailsTheItemsThatCrossItAndSaysWhy) {
    // A 1 MiB limit, against files of 3 MiB and 5 MiB that cannot fit, placed around two small
    // files that can.
    const rlim_t limit = 1u << 20;
    const fs::path before = Source("before", "small, stored");
    // Incompressible, so that the records are as large as the files: one read ahead and packed
    // in memory, one too large for that and read at its turn.
    const fs::path packed = Source("packed", test::RandomBytes(3u << 20, 1));
    const fs::path streamed = Source("streamed", test::RandomBytes(5u << 20, 2));
    const fs::path after = Source("after", "small, stored after the failures");
    const auto backup = Cli({"backup", "--to", (m_root / "out").native(), "--name", "set",
                             before.native(), packed.native(), streamed.native(), after.native()},
                            limit);
    EXPECT_EQ(backup.code, 4) << backup.output;
    for (const fs::path& file : {packed, streamed}) {
        // The reason must be on the same line as that file's failure, not merely somewhere in the
        // output.
        EXPECT_TRUE(Contains(LineWith(backup.output, " Failed--File \"" + file.native() + "\": "),
                             ": File too large"))
            << backup.output;
    }
    EXPECT_TRUE(Contains(backup.output, "2 failed\n")) << backup.output;
    // Nothing past the limit reached the backup file.
    EXPECT_LE(fs::file_size(Archive()), limit);

    // The two small items stay readable: verify finds both, with nothing damaged.
    const auto verify = Cli({"verify", Archive()});
    EXPECT_EQ(verify.code, 0) << verify.output;
    EXPECT_EQ(verify.output, "2 items checked, 0 damaged\n");
    const auto list = Cli({"list", Archive()});
    EXPECT_TRUE(Contains(list.output, "\t" + before.native() + "\n")) << list.output;
    EXPECT_TRUE(Contains(list.output, "\t" + after.native() + "\n")) << list.output;
}

TEST_F(CliCommand, ABackupWhoseIndexCrossesAFileSizeLimitFailsAndKeepsItsItemsReadable) {
    const fs::path file = Source("file", test::RandomBytes(100'000, 4));
    const std::string out = (m_root / "out").native();
    // The same file backed up without a limit: the size the backup file needs, index included.
    ASSERT_EQ(Cli({"backup", "--to", out, "--name", "whole", file.native()}).code, 0);
    const std::uintmax_t whole = fs::file_size(m_root / "out" / "whole.tkw");

    const auto backup = Cli({"backup", "--to", out, "--name", "set", file.native()}, whole - 1);
    // Exit 2 rather than 4, because the backup file itself could not be finished.
    EXPECT_EQ(backup.code, 2) << backup.output;
    EXPECT_TRUE(
        Contains(backup.output, "cannot write the index of " + Archive() + ": File too large"))
        << backup.output;
    EXPECT_TRUE(Contains(backup.output,
                         " Failed--The backup file could not be written: cannot "
                         "write the index of " +
                             Archive() + ": File too large!"))
        << "the log says so too: " << backup.output;
    // The one stored item is still found and checked, so verify exits 0.
    const auto verify = Cli({"verify", Archive()});
    EXPECT_EQ(verify.code, 0) << verify.output;
    EXPECT_TRUE(Contains(verify.output, "1 items checked, 0 damaged\n")) << verify.output;
}

// Small files wait in memory for their group to be written: when it cannot be, every one of them
// fails with the reason, and none is said to have succeeded.
TEST_F(CliCommand, AGroupOfSmallFilesThatCannotBeWrittenFailsEachOfItsFiles) {
    std::vector<std::string> names;
    // 20 files of 8000 bytes make 160,000 bytes in all, against a limit of 64 KiB, or 65,536
    // bytes.
    for (int i = 0; i < 20; ++i) {
        names.push_back(Source("sub/f" + std::to_string(i), test::RandomBytes(8000, i)).native());
    }
    const auto backup = Cli({"backup", "--to", (m_root / "out").native(), "--name", "set",
                             (m_root / "src" / "sub").native()},
                            64u << 10);
    EXPECT_NE(backup.code, 0) << backup.output;
    // No file may be reported as stored while its group was never written.
    EXPECT_FALSE(Contains(backup.output, " Succeeded--File ")) << backup.output;
    for (const std::string& name : names) {
        EXPECT_TRUE(
            Contains(LineWith(backup.output, " Failed--File \"" + name + "\""), "File too large"))
            << name << "\n"
            << backup.output;
    }
}

TEST_F(CliCommand, ARestoreUnderAFileSizeLimitFailsTheItemAndLeavesNoPartialFile) {
    const fs::path large = Source("large", test::RandomBytes(3u << 20, 3));
    const fs::path small = Source("small", "fits");
    ASSERT_EQ(Cli({"backup", "--to", (m_root / "out").native(), "--name", "set", large.native(),
                   small.native()})
                  .code,
              0);
    const fs::path under = m_root / "restored";
    // The 3 MiB item cannot fit under 1 MiB and must fail, while the small one still comes back.
    const auto restore = Cli({"restore", Archive(), "--under", under.native(), "--all"}, 1u << 20);
    EXPECT_EQ(restore.code, 4) << restore.output;
    EXPECT_TRUE(
        Contains(restore.output, " Failed--File \"" + (under / large.relative_path()).native()))
        << restore.output;
    EXPECT_TRUE(Contains(restore.output, "1 succeeded files\n1 failed files")) << restore.output;
    EXPECT_EQ(ReadFileBytes(under / small.relative_path()), "fits");
    std::vector<fs::path> files;
    // Walks all of under and collects every entry that is not a folder, so any leftover piece of
    // the large item would show up.
    for (const auto& entry : fs::recursive_directory_iterator(under)) {
        if (!entry.is_directory()) {
            files.push_back(entry.path());
        }
    }
    EXPECT_EQ(files, std::vector<fs::path>{under / small.relative_path()})
        << "no part of the large item is left";
}

TEST_F(CliCommand, VerifyReportsDamagedItemsWithExitCode3) {
    // Larger than a file stored in a group: the damage of one record is the damage of one item.
    Source("a.txt", std::string(20000, 'a'));
    Source("b.txt", std::string(20000, 'b'));
    ASSERT_EQ(Cli({"backup", "--to", (m_root / "out").native(), "--name", "set",
                   (m_root / "src").native()})
                  .code,
              0);
    const auto intact = Cli({"verify", Archive()});
    EXPECT_EQ(intact.code, 0);
    EXPECT_EQ(intact.output, "4 items checked, 0 damaged\n") << "two folders and two files";

    CZipEx zip;
    ASSERT_EQ(zip.Open(Archive()), 1);
    // Folders come first, so the last index holds a file.
    const int last = zip.GetNrOfFiles() - 1;  // a file, after the folders
    const auto second = zip.GetItemInfo(last);
    ASSERT_EQ(second->kind, archive::ItemKind::RegularFile);
    // The byte halfway through that file's record, so the damage lies inside its data.
    const std::uint64_t middle = second->recordOffset + second->recordLength / 2;
    const std::string name = zip.GetItemFileName(last);
    zip.Close();
    std::string bytes = ReadFileBytes(Archive());
    // XOR with 0x40 changes a single bit of that byte.
    bytes[middle] = static_cast<char>(bytes[middle] ^ 0x40);
    WriteFileBytes(Archive(), bytes);
    const auto damaged = Cli({"verify", Archive()});
    EXPECT_EQ(damaged.code, 3);
    // The damaged line carries the index, 3 for the last of four items, and the stored name.
    EXPECT_TRUE(Contains(damaged.output, "damaged\t3\t" + name + "\t")) << damaged.output;
    EXPECT_TRUE(Contains(damaged.output, "4 items checked, 1 damaged\n"));
}

// An archive of four items written directly, with the offsets a test needs to damage it.
class CliVerifyDamage : public CliCommand {
protected:
    // Four files of 3000 to 3003 bytes, each of one letter from 'a' to 'd', are added as
    // /data/item0 to /data/item3. Each item's info is copied right after it is added, for its
    // record offset and length.
    void SetUp() override {
        CliCommand::SetUp();
        fs::create_directories(m_root / "out");
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(Archive()), 1);
        for (int i = 0; i < 4; ++i) {
            const fs::path source = Source("f" + std::to_string(i), std::string(3000 + i, 'a' + i));
            ASSERT_EQ(zip.AddFile(source, Name(i)), 1);
            m_items.push_back(*zip.GetItemInfo(i));
        }
        ASSERT_EQ(zip.Close(), 1);
        // The closed file's bytes, from which each case builds its damaged copy.
        m_closed = ReadFileBytes(Archive());
        // The end of the last record, where the item data stops.
        m_dataEnd = m_items.back().recordOffset + m_items.back().recordLength;
    }

    static std::string Name(int i) { return "/data/item" + std::to_string(i); }
    // As a writer killed after its last item left the file.
    std::string WithoutIndex() const { return test::Unclosed(m_closed.substr(0, m_dataEnd)); }
    std::uint64_t End(int i) const { return Start(i) + Length(i); }
    // Flips the lowest bit of one byte in a copy. at throws if the offset lies past the end.
    static std::string Flipped(std::string bytes, std::uint64_t offset) {
        bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x01);
        return bytes;
    }
    std::uint64_t Start(int i) const { return m_items[static_cast<std::size_t>(i)].recordOffset; }
    std::uint64_t Length(int i) const { return m_items[static_cast<std::size_t>(i)].recordLength; }
    // The verify line that reports item i's record as skipped: its offset and length, then
    // whatever follows.
    std::string Skipped(int i) const {
        return "skipped\t" + std::to_string(Start(i)) + "\t" + std::to_string(Length(i)) + "\t";
    }
    // The verify line that reports item i as lost, with its offset, its name and how the name was
    // found.
    std::string Lost(int i, const std::string& how) const {
        return "lost\t" + std::to_string(Start(i)) + "\t" + Name(i) + "\t" + how + "\n";
    }

    std::vector<archive::ItemInfo> m_items;
    std::string m_closed;
    std::uint64_t m_dataEnd = 0;
};

TEST_F(CliVerifyDamage, EveryLossIsNamedAndExitsWith3) {
    // A point inside item 1's record, past a span that grows with the name. For "/data/item1", 11
    // characters long, that is Start(1) + 51.
    const std::uint64_t chunkHeader = Start(1) + 36 + Name(1).size() + 4;
    // 48 bytes before the end of item 2's record.
    const std::uint64_t trailer = Start(2) + Length(2) - 48;
    // The closed file's last byte.
    const std::uint64_t footerCheck = m_closed.size() - 1;
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> says;
    } cases[] = {
        {"a record header",
         Flipped(WithoutIndex(), Start(1) + 16),
         {"note: the index is missing", Skipped(1),
          Lost(1, "name read from its damaged header, a best guess"),
          "at least 1 item can no longer be found\n", "3 items checked, 0 damaged\n"}},
        {"a chunk header",
         Flipped(WithoutIndex(), chunkHeader + 2),
         {Skipped(1), Lost(1, "named by its own header"), "3 items checked, 0 damaged\n"}},
        {"a trailer",
         Flipped(WithoutIndex(), trailer + 12),
         {Skipped(2), Lost(2, "named by its own header"), "3 items checked, 0 damaged\n"}},
        {"the end cut off",
         m_closed.substr(0, Start(3) + 100),
         {"cut\t" + std::to_string(Start(3)) + "\t100\tan item cut short at the end\n",
          Lost(3, "named by its own header"), "3 items checked, 0 damaged\n"}},
        {"a record and the footer",
         Flipped(Flipped(m_closed, Start(0) + 16), footerCheck),
         {"index damaged: 3 complete items", Skipped(0), Lost(0, "named by the damaged index"),
          "\n1 item can no longer be found\n", "3 items checked, 0 damaged\n"}},
        {"the index frame",
         Flipped(m_closed, m_dataEnd + 10),
         {"index damaged: 4 complete items", "4 items checked, 0 damaged\n"}},
        {"the header cut short",
         m_closed.substr(0, 17),
         {"the backup file holds no complete header and no items\n",
          "0 items checked, 0 damaged\n"}},
    };
    // Each case is written over the archive and verified. It must exit with 3, print each listed
    // line and leave the file exactly as written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(Archive(), c.bytes);
        const auto result = Cli({"verify", Archive()});
        EXPECT_EQ(result.code, 3) << result.output;
        for (const std::string& line : c.says) {
            EXPECT_TRUE(Contains(result.output, line)) << line << "\n---\n" << result.output;
        }
        EXPECT_TRUE(ReadFileBytes(Archive()) == c.bytes) << "verify changed the file";
    }
}

TEST_F(CliVerifyDamage, AnIntactArchiveOrOneOnlyMissingItsIndexExitsWith0) {
    const auto intact = Cli({"verify", Archive()});
    EXPECT_EQ(intact.code, 0) << intact.output;
    EXPECT_EQ(intact.output, "4 items checked, 0 damaged\n");

    // An archive that only lacks its index exits with 0, with a note giving the four items found.
    WriteFileBytes(Archive(), WithoutIndex());
    const auto unclosed = Cli({"verify", Archive()});
    EXPECT_EQ(unclosed.code, 0) << unclosed.output;
    EXPECT_EQ(unclosed.output,
              "note: the index is missing (the backup file was not closed properly); 4 complete "
              "items were found\n4 items checked, 0 damaged\n");
}

// An item of a kind a later version writes: verify checks and names it without calling the archive
// damaged; a restore of everything writes the rest and fails that one with its reason.
TEST_F(CliVerifyDamage, AnItemOfAnUnknownKindIsNamedByVerifyAndFailedByRestore) {
    // Item 1 of the unclosed archive is rewritten to kind 10. Verify names it as unknown but does
    // not count it as damaged, so it exits with 0.
    WriteFileBytes(Archive(), test::WithRecordKind(WithoutIndex(), m_items[1], 10));
    const auto verified = Cli({"verify", Archive()});
    EXPECT_EQ(verified.code, 0) << verified.output;
    EXPECT_TRUE(Contains(verified.output, "unknown\t1\t" + Name(1) + "\tkind 10\n"))
        << verified.output;
    EXPECT_TRUE(Contains(verified.output,
                         "note: 1 item is of a kind this version of Tarnwick does not know"))
        << verified.output;
    EXPECT_TRUE(Contains(verified.output, "4 items checked, 0 damaged\n")) << verified.output;

    const fs::path under = m_root / "restored";
    // Restoring everything fails item 1 with its kind in the reason and exits with 4. Nothing
    // stands at item 1's path, and items 0, 2 and 3 come back with their bytes.
    const auto restored = Cli({"restore", Archive(), "--under", under.native(), "--all"});
    EXPECT_EQ(restored.code, 4) << restored.output;
    const std::string failed = LineWith(restored.output, " Failed--File ");
    EXPECT_TRUE(Contains(failed, (under / "data" / "item1").native())) << restored.output;
    EXPECT_TRUE(Contains(failed, "cannot restore (kind 10")) << restored.output;
    // symlink_status is used so that even a dangling link at that path would count as something
    // left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(under / "data" / "item1")));
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(ReadFileBytes(under / "data" / ("item" + std::to_string(i))),
                  std::string(3000 + i, 'a' + i));
    }
}

// Stored under a file's name, such an item is no copy of the file: the file is restored, the item
// failed on its own.
TEST_F(CliCommand, AnItemOfAnUnknownKindIsNoCopyOfAFileOfTheSameName) {
    test::CraftedArchive crafted;
    // Two empty records with the same name. The second becomes kind 10 below.
    crafted.AppendEmptyRecord("/data/same");
    const archive::ItemInfo later = crafted.AppendEmptyRecord("/data/same");
    fs::create_directories(m_root / "out");
    WriteFileBytes(Archive(), test::WithRecordKind(crafted.Bytes(), later, 10));
    const fs::path under = m_root / "restored";
    const auto restored = Cli({"restore", Archive(), "--under", under.native(), "--all"});
    EXPECT_EQ(restored.code, 4) << restored.output;
    // The unknown item is not taken as a later copy of the file. The first record is restored as a
    // regular file and the second fails on its own.
    EXPECT_FALSE(Contains(restored.output, "newer copy")) << restored.output;
    EXPECT_TRUE(Contains(LineWith(restored.output, " Failed--File "), "cannot restore (kind 10"))
        << restored.output;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(under / "data" / "same")))
        << restored.output;
}

TEST_F(CliVerifyDamage, AFileCutAfterItWasClosedExitsWith3AndOneNeverClosedWith0) {
    // Two cut points: right after item 2, and 100 bytes into item 3.
    const std::string cutAfterThird = m_closed.substr(0, End(2));
    const std::string cutInFourth = m_closed.substr(0, Start(3) + 100);
    const std::string unclosed =
        "note: the index is missing (the backup file was not closed "
        "properly); 3 complete items were found\n";
    // The message for a closed file that was cut short, with the count of complete items found.
    const auto cut = [](int items) {
        return "the backup file was cut short after it was closed: its index is missing and items "
               "after the last complete one may be lost; " +
               std::to_string(items) + " complete items were found\n";
    };
    const struct {
        const char* what;
        std::string bytes;
        int code;
        std::vector<std::string> says;
        bool exactly;  // the output is these lines and no more
    } cases[] = {
        {"closed, then cut right after an item",
         cutAfterThird,
         3,
         {cut(3), "3 items checked, 0 damaged\n"},
         true},
        {"closed, then cut right after the last item",
         m_closed.substr(0, m_dataEnd),
         3,
         {cut(4), "4 items checked, 0 damaged\n"},
         true},
        {"closed, then cut inside an item",
         cutInFourth,
         3,
         {cut(3), "cut\t" + std::to_string(Start(3)) + "\t100\tan item cut short at the end\n"},
         false},
        {"its writer killed right after an item",
         test::Unclosed(cutAfterThird),
         0,
         {unclosed, "3 items checked, 0 damaged\n"},
         true},
        // Written before the header could say it was closed: read as it always was.
        {"version 1.0, ending right after an item",
         test::WrittenByVersion10(cutAfterThird),
         0,
         {unclosed, "3 items checked, 0 damaged\n"},
         true},
        {"version 1.0, ending inside an item",
         test::WrittenByVersion10(cutInFourth),
         3,
         {unclosed, "cut\t" + std::to_string(Start(3)) + "\t100\tan item cut short at the end\n",
          Lost(3, "named by its own header")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(Archive(), c.bytes);
        const auto result = Cli({"verify", Archive()});
        // A file that was closed and then cut gives 3. One left unclosed, or written before the
        // header could record closing, gives 0 unless an item is cut inside.
        EXPECT_EQ(result.code, c.code) << result.output;
        std::string all;
        for (const std::string& line : c.says) {
            EXPECT_TRUE(Contains(result.output, line)) << line << "\n---\n" << result.output;
            all += line;
        }
        // Exact cases must print these lines in this order and nothing more.
        if (c.exactly) {
            EXPECT_EQ(result.output, all);
        }
        EXPECT_TRUE(ReadFileBytes(Archive()) == c.bytes) << "verify changed the file";
    }
}

TEST_F(CliVerifyDamage, ListAndVerifyLeaveADamagedArchiveByteForByte) {
    const std::string cut = m_closed.substr(0, Start(3) + 100);
    const std::string flipped = Flipped(WithoutIndex(), Start(1) + 16);
    // One copy is cut inside item 3, the other is unclosed with item 1's header damaged. list must
    // still succeed and show item 2, and neither list nor verify may change a byte.
    for (const std::string& bytes : {cut, flipped}) {
        WriteFileBytes(Archive(), bytes);
        const auto list = Cli({"list", Archive()});
        EXPECT_EQ(list.code, 0) << list.output;
        EXPECT_TRUE(Contains(list.output, "\t" + Name(2) + "\n")) << list.output;
        Cli({"verify", Archive()});
        EXPECT_TRUE(ReadFileBytes(Archive()) == bytes);
    }
}

TEST_F(CliCommand, UsageErrorsAndRefusals) {
    const fs::path a = Source("a.txt", "alpha");
    const struct {
        std::vector<std::string> arguments;
        int code;
        std::string says;
    } cases[] = {
        {{}, 64, "usage: tarnwick-cli backup"},
        {{"frobnicate"}, 64, "unknown command frobnicate"},
        {{"backup"}, 64, "no PATH to back up"},
        {{"backup", "--append", "--overwrite", "x"}, 64, "exclude each other"},
        {{"restore", "x.tkw"}, 64, "give either --all, item INDEXes or PATHs"},
        {{"restore", "x.tkw", "--all", "3"}, 64, "give either --all, item INDEXes or PATHs"},
        {{"restore", "x.tkw", "--all", "/home"}, 64, "give either --all, item INDEXes or PATHs"},
        {{"restore", "x.tkw", "--on-exists", "ask", "0"},
         64,
         "--on-exists takes overwrite or skip"},
        {{"list"}, 64, "no FILE given"},
        {{"list", "-0"}, 64, "no FILE given"},
        {{"list", "/no/such.tkw"}, 2, "cannot load /no/such.tkw"},
        {{"verify", "/no/such.tkw"}, 2, "cannot open /no/such.tkw"},
        {{"settings", "get", "Preferences", "Nope"},
         2,
         "no setting \"Nope\" in section \"Preferences\""},
        {{"settings", "set", "Preferences", "CreateLogFile", "yes"}, 2, "takes a whole number"},
        {{"list", "--help"}, 0, "usage: tarnwick-cli list [-0] FILE"},
    };
    // Wrong usage exits with 64, a file or setting that cannot be used with 2, and --help with 0,
    // each with its message.
    for (const auto& c : cases) {
        const auto result = Cli(c.arguments);
        EXPECT_EQ(result.code, c.code) << result.output;
        EXPECT_TRUE(Contains(result.output, c.says)) << result.output;
    }

    ASSERT_EQ(Cli({"backup", "--to", (m_root / "out").native(), "--name", "set", a.native()}).code,
              0);
    // A second backup to an existing name without --append or --overwrite is refused with 2.
    const auto again =
        Cli({"backup", "--to", (m_root / "out").native(), "--name", "set", a.native()});
    EXPECT_EQ(again.code, 2);
    EXPECT_TRUE(Contains(again.output, "give --append to add to it or --overwrite to replace it"));
    // With --append, a.txt is already stored, so it is skipped and nothing is added.
    const auto appended =
        Cli({"backup", "--to", (m_root / "out").native(), "--name", "set", "--append", a.native()});
    EXPECT_EQ(appended.code, 0);
    EXPECT_TRUE(
        Contains(appended.output, "0 items were added to the backup\n0 deleted\n1 skipped "))
        << appended.output;
}

TEST_F(CliCommand, RunsThatLeftFilesOutOrCouldNotStartSayWhyAndDoNotExitZero) {
    const fs::path a = Source("a.txt", "alpha");
    fs::create_directories(m_root / "out");
    const std::string out = (m_root / "out").native();
    // One file is stored and one is missing. The missing one is skipped and counted as unreadable,
    // and the exit is 4.
    const auto partial = Cli({"backup", "--to", out, "--name", "set", a.native(),
                              (m_root / "src" / "missing").native()});
    EXPECT_EQ(partial.code, 4) << partial.output;
    EXPECT_TRUE(Contains(partial.output,
                         "Backup finished with 1 file failed!\n1 items were added to the "
                         "backup\n0 deleted\n1 skipped \n1 of them could not be read or "
                         "stored\n0 failed\n"))
        << partial.output;

    WriteFileBytes(m_root / "garbage.tkw", std::string(100, 'g'));
    WriteFileBytes(m_root / "file", "not a folder");
    CZipEx holder;  // another run, still writing its backup file
    // This archive stays open for writing for the rest of the test, so the cases below find
    // busy.tkw in use.
    ASSERT_EQ(holder.CreateZip(m_root / "busy.tkw"), 1);
    const struct {
        std::vector<std::string> arguments;
        int code;
        std::string says;
    } cases[] = {
        {{"list", (m_root / "src").native()}, 2, "Is a directory"},
        {{"list", (m_root / "garbage.tkw").native()}, 2, "is not a Tarnwick backup file"},
        {{"list", (m_root / "nothing.tkw").native()}, 2, "does not exist"},
        {{"list", (m_root / "busy.tkw").native()}, 2, "in use by another program"},
        {{"restore", (m_root / "busy.tkw").native(), "--all"}, 2, "in use by another program"},
        {{"restore", Archive(), "--under", (m_root / "file").native(), "--all"},
         64,
         "is not a folder"},
        {{"backup", "--to", m_root.path().native(), "--name", "busy", "--append", a.native()},
         2,
         "in use by another program"},
        {{"backup", "--to", (m_root / "new").native(), "--name", "x", "/no/such/file"},
         4,
         "\"/no/such/file\" because the file not exists!"},
    };
    for (const auto& c : cases) {
        const auto result = Cli(c.arguments);
        // The first argument is printed on failure to tell the cases apart.
        EXPECT_EQ(result.code, c.code) << c.arguments.front() << ": " << result.output;
        EXPECT_TRUE(Contains(result.output, c.says)) << result.output;
    }
}

TEST_F(CliCommand, TheBackupTargetFollowsTheSameRulesAsTheWindow) {
    const fs::path a = Source("a.txt", "alpha");
    // A missing folder is made for the owner alone, and said.
    const fs::path folder = m_root / "made" / "here";
    const auto made = Cli({"backup", "--to", folder.native(), "--name", "set", a.native()});
    ASSERT_EQ(made.code, 0) << made.output;
    EXPECT_TRUE(fs::exists(folder / "set.tkw"));
    for (const fs::path& path : {m_root / "made", folder}) {
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // Each made folder belongs to its owner alone, mode 0700, and its creation is reported.
        EXPECT_EQ(status.st_mode & 07777, 0700u) << path;
        EXPECT_TRUE(
            Contains(made.output, " Created folder " + path.native() + " for the backup file!"))
            << made.output;
    }

    // A stored storage type other than 0 writes no backup, as in the window.
    ASSERT_EQ(Cli({"settings", "set", "BackupOptions_A", "BackupStorageType", "1"}).code, 0);
    // With storage type 1 stored, the run names an .iso path, exits with 2 and writes neither
    // file.
    const auto refused = Cli({"backup", "--to", folder.native(), "--name", "image", a.native()});
    EXPECT_EQ(refused.code, 2) << refused.output;
    EXPECT_TRUE(Contains(refused.output,
                         " Failed to create backup file " + (folder / "image.iso").native() + " !"))
        << refused.output;
    EXPECT_FALSE(fs::exists(folder / "image.tkw"));
    EXPECT_FALSE(fs::exists(folder / "image.iso"));
}

TEST_F(CliCommand, ListEscapesControlCharactersOrGivesNulSeparatedNames) {
    const fs::path a = Source("a", "x");
    fs::create_directories(m_root / "out");
    {
        CZipEx zip;
        ASSERT_EQ(zip.CreateZip(Archive()), 1);
        ASSERT_EQ(zip.AddFile(a, "/tab\there"), 1);
        // Names holding a tab, a newline, a backslash and an escape byte.
        ASSERT_EQ(zip.AddFile(a, "/new\nline\\\x1b"), 1);
    }
    EXPECT_EQ(Cli({"list", Archive()}).output, "0\t1\t/tab\\there\n1\t1\t/new\\nline\\\\\\x1B\n");
    // With -0 only the raw names appear, each ended by NUL: 9 + 1 + 11 + 1 = 22 bytes. The length
    // argument is needed because the text holds NULs.
    EXPECT_EQ(Cli({"list", "-0", Archive()}).output,
              std::string("/tab\there\0/new\nline\\\x1b\0", 22));
}

TEST_F(CliCommand, SettingsAreReadAndWrittenByTheirKind) {
    // A text value with a space comes back whole.
    EXPECT_EQ(
        Cli({"settings", "set", "BackupOptions_B_C ", "AllStringToFindInFileName", "tmp cache"})
            .code,
        0);
    EXPECT_EQ(Cli({"settings", "get", "BackupOptions_B_C ", "AllStringToFindInFileName"}).output,
              "tmp cache\n");
    // A negative whole number is accepted and read back as given.
    EXPECT_EQ(Cli({"settings", "set", "BackupOptions_B_B", "SizeUnit", "-3"}).code, 0);
    EXPECT_EQ(Cli({"settings", "get", "BackupOptions_B_B", "SizeUnit"}).output, "-3\n");
    // set-file-types stores the extensions as given, case kept. With none given, it stores an
    // empty list.
    EXPECT_EQ(Cli({"settings", "set-file-types", ".avi", ".MP3"}).code, 0);
    EXPECT_TRUE(Contains(Cli({"settings", "list"}).output, "FileTypes\textensions\t.avi .MP3\n"));
    EXPECT_EQ(Cli({"settings", "set-file-types"}).code, 0);
    EXPECT_TRUE(Contains(Cli({"settings", "list"}).output, "FileTypes\textensions\t\n"));
}

TEST_F(CliCommand, SigtermCancelsAtTheNextFile) {
    // A large first file keeps the run busy long enough for the signal to arrive while it is added.
    const std::string big(64 << 20, '\0');
    Source("1-big", big + "first");
    Source("2-small", "second");
    Source("3-small", "third");
    fs::create_directories(m_root / "out");
    ChildProcess::Options options;
    options.arguments = {TARNWICK_CLI,
                         "backup",
                         "--to",
                         (m_root / "out").native(),
                         "--name",
                         "set",
                         (m_root / "src" / "1-big").native(),
                         (m_root / "src" / "2-small").native(),
                         (m_root / "src" / "3-small").native()};
    options.environment = m_environment;
    options.stdoutToo = true;
    ChildProcess child(options);
    // The signal is sent only once the run has said it started, so it lands while the big file is
    // being added.
    ASSERT_TRUE(child.WaitForOutput(" Backup started ...")) << child.StandardError();
    child.Signal(SIGTERM);
    // A cancelled run exits with 1 and reports the cancel both as a log line and as the status
    // caption.
    EXPECT_EQ(child.Wait(), 1) << child.StandardError();
    EXPECT_TRUE(Contains(child.StandardError(), " Backup was cancelled!"));
    EXPECT_TRUE(Contains(child.StandardError(), "Backup was cancelled!\n")) << "the status caption";
    CZipEx zip;
    ASSERT_EQ(zip.Open(Archive()), 1);
    // At most the file being added when the signal came is in the archive.
    EXPECT_LE(zip.GetNrOfFiles(), 1) << "no file after the signal was added";
}

}  // namespace
}  // namespace tkw
