/*
 * Tests loading a backup file into the engine. A good load fills the host's tree and logs an
 * information block. Each failure leaves nothing loaded and ends the log with its own line.
 * NewBackup unloads a backup. A backup cut short while being written, or after it was closed,
 * loads only its complete items and logs a warning. The BackupLoad fixture builds real archives
 * with CZipEx, and Load clears the log and the host's calls first, so every check sees only the
 * output of that one load.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "tests/components/archive/ArchiveTestSupport.h"
#include "tests/components/archive/CraftedArchive.h"
#include "tests/support/EngineFixture.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The separator line that frames the information block in the log; the regex below expects exactly
// this many dashes.
const std::string kSeparator(342, '-');

class BackupLoad : public test::EngineFixture {
protected:
    // A backup file holding the given source files, closed.
    fs::path MakeBackup(const std::vector<std::string>& files, const std::string& name = "b.tkw") {
        const fs::path archive = m_temp / name;
        CZipEx zip;
        EXPECT_EQ(zip.CreateZip(archive), 1);
        for (const std::string& file : files) {
            // Each file is made under the source folder and stored with its full source path as
            // the item name.
            EXPECT_EQ(zip.AddFile(MakeFile(file), (m_source / file).native()), 1);
        }
        return archive;
    }

    // Clearing before loading makes indexes such as calls[2] and LogLines()[1] count from this
    // load alone.
    bool Load(const fs::path& path) {
        m_log.clear();
        m_host.calls.clear();
        return m_engine.LoadBackupFile(path);
    }
};

TEST_F(BackupLoad, ASuccessfulLoadFillsTheTreeAndLogsTheInformationBlock) {
    const fs::path archive = MakeBackup({"a.txt", "dir/b.txt", "dir/c.txt"});
    {
        // A folder's own item is shown as a folder and not counted as a file.
        CZipEx zip;
        ASSERT_EQ(zip.Open(archive), 1);
        // Reopening the closed archive and adding the folder itself appends a fourth item, after
        // the three files.
        ASSERT_EQ(zip.AddFile(m_source / "dir", (m_source / "dir").native()), 1);
    }
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // TZ is UTC0 here, so a local-time rendering of the creation time matches the gmtime one
    // formatted below.
    ASSERT_TRUE(Load(archive));
    ASSERT_TRUE(m_engine.IsBackupLoaded());

    CZipEx* zip = m_engine.LoadedArchive();
    char created[64];
    const std::time_t time = zip->GetZipCreationTime();
    std::strftime(created, sizeof created, "%m/%d/%y %H:%M:%S", std::gmtime(&time));
    EXPECT_EQ(LogLines(),
              (Lines{" Loading backup file " + archive.native() + " ...", " Succeeded", kSeparator,
                     "Loaded backup file information", "Backup filename : " + archive.native(),
                     "Backup file size : " + std::to_string(fs::file_size(archive)) + " bytes",
                     std::string("Creation time : ") + created, "Number of files in backup : 3",
                     kSeparator}));
    // The log file uses CRLF line ends, and the separator is directly followed by the heading, so
    // no time stamp comes between them.
    EXPECT_TRUE(std::regex_search(LogFileBytes(),
                                  std::regex("\r\n-{342}\r\nLoaded backup file information\r\n")))
        << "the block's lines carry no time";

    // There are four nodes (three files and the folder), while the count logged above says 3: the
    // folder item is not counted.
    ASSERT_EQ(m_host.tree.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m_host.tree[i].name, zip->GetItemFileName(i));
        EXPECT_EQ(m_host.tree[i].itemIndex, i);
        // Files get images 1, 2 and 3 by their index; the folder at index 3 gets image 0.
        EXPECT_EQ(m_host.tree[i].image, i < 3 ? i + 1 : 0) << "the folder image is at 0";
    }
    EXPECT_EQ(m_host.calls[2], "OpenProgress Loading backup ... 1");
    EXPECT_NE(std::find(m_host.calls.begin(), m_host.calls.end(), "Progress 2/4"),
              m_host.calls.end());
    EXPECT_NE(std::find(m_host.calls.begin(), m_host.calls.end(),
                        "Line Found " + zip->GetItemFileName(2)),
              m_host.calls.end());
    // Zero means every progress dialog opened during the load was closed again.
    EXPECT_EQ(m_host.progressOpen, 0);
    ::unsetenv("TZ");
    ::tzset();
}

// The "empty" case returns true, yet still nothing stays loaded; its last line is the opening
// line, and the user gets a message.
TEST_F(BackupLoad, EachFailureLogsItsLineAndLeavesNothingLoaded) {
    const fs::path notArchive = MakeFile("plain.tkw", "just text");
    const fs::path empty = MakeBackup({}, "empty.tkw");
    const fs::path good = MakeBackup({"a"}, "good.tkw");
    const struct {
        const char* what;
        fs::path path;
        std::function<bool(int)> cancelAt;
        bool result;
        std::string lastLine;
        std::string message;
    } cases[] = {
        {"not found", m_temp / "missing.tkw", nullptr, false, " Failed--Backup file not exists!",
         ""},
        {"cannot open", notArchive, nullptr, false, " Failed--Cannot open file!", ""},
        {"empty", empty, nullptr, true, " Loading backup file " + empty.native() + " ...",
         "The existing backup file does not contain anything!"},
        {"cancelled", good, [](int) { return true; }, false, " User has cancelled.", ""},
    };
    for (const auto& c : cases) {
        // Loading a good backup first shows that a failing load also drops the backup loaded
        // before it.
        ASSERT_TRUE(Load(good)) << "something is loaded before each case";
        m_host.messages.clear();
        m_host.cancelAt = c.cancelAt ? c.cancelAt : [](int) { return false; };
        EXPECT_EQ(Load(c.path), c.result) << c.what;
        EXPECT_FALSE(m_engine.IsBackupLoaded()) << c.what;
        EXPECT_TRUE(m_host.tree.empty()) << c.what;
        EXPECT_EQ(LogLines().back(), c.lastLine) << c.what;
        EXPECT_EQ(LogLines().front(), " Loading backup file " + c.path.native() + " ...") << c.what;
        EXPECT_EQ(m_host.messages, c.message.empty() ? Lines{} : Lines{c.message}) << c.what;
        EXPECT_EQ(m_host.progressOpen, 0) << c.what;
        // Reset, so that the next case's good load is not cancelled.
        m_host.cancelAt = [](int) { return false; };
    }
}

TEST_F(BackupLoad, NewBackupUnloadsAndSaysWhichFile) {
    const fs::path archive = MakeBackup({"a"});
    // With nothing loaded, NewBackup writes no line.
    m_engine.NewBackup();
    EXPECT_TRUE(LogLines().empty()) << "nothing was loaded, nothing is said";

    ASSERT_TRUE(Load(archive));
    m_log.clear();
    m_engine.NewBackup();
    EXPECT_EQ(LogLines(), Lines{" Succeeded--Unload backup file " + archive.native()});
    EXPECT_FALSE(m_engine.IsBackupLoaded());
    EXPECT_TRUE(m_host.tree.empty());
}

TEST_F(BackupLoad, ABackupCutShortByACrashLoadsWithAWarning) {
    const fs::path archive = m_temp / "crashed.tkw";
    const fs::path source = MakeFile("big", std::string(3 << 20, 'x'));
    // The child writes two 3 MiB items, then leaves with _exit, which skips every destructor, so
    // the archive is left with no index.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CZipEx zip;
        zip.CreateZip(archive);
        zip.AddFile(source, "/first");
        zip.AddFile(source, "/second");
        ::_exit(0);  // no index written: as if the program had been killed
    }
    ::waitpid(child, nullptr, 0);
    // Cut into the second item.
    fs::resize_file(archive, fs::file_size(archive) - 100);

    // Cutting 100 bytes lands inside the second item, so only the first one is complete: one file.
    ASSERT_TRUE(Load(archive));
    EXPECT_EQ(m_engine.LoadedArchive()->GetNrOfFiles(), 1);
    // The warning sits between the opening line and " Succeeded".
    EXPECT_EQ(LogLines()[1],
              " Warning--The backup file was not closed properly; 1 complete files were found and "
              "the damaged rest was left out!");
    EXPECT_EQ(LogLines()[2], " Succeeded");
}

TEST_F(BackupLoad, ABackupCutShortAfterItWasClosedLoadsWithAWarningThatSaysSo) {
    const fs::path archive = MakeBackup({"a.txt", "b.txt", "c.txt"});
    CZipEx zip;
    ASSERT_EQ(zip.Open(archive), 1);
    const archive::ItemInfo second = *zip.GetItemInfo(1);
    zip.Close();
    // Cut right after the second item, as a copy that ran out of room leaves it.
    fs::resize_file(archive, second.recordOffset + second.recordLength);

    ASSERT_TRUE(Load(archive));
    EXPECT_EQ(m_engine.LoadedArchive()->GetNrOfFiles(), 2);
    EXPECT_EQ(LogLines()[1],
              " Warning--The backup file was cut short after it was closed; 2 complete files were "
              "found and the files after them may be lost!");
    EXPECT_EQ(LogLines()[2], " Succeeded");
}

// A later version's item stored under a file's name does not take the file's node: ticking the
// name restores the file. One with a name of its own keeps its node (and fails when restored).
TEST_F(BackupLoad, AnItemOfAnUnknownKindDoesNotTakeTheNodeOfAFileOfTheSameName) {
    test::CraftedArchive crafted;
    crafted.AppendEmptyRecord("/same");
    const archive::ItemInfo later = crafted.AppendEmptyRecord("/same");
    const archive::ItemInfo alone = crafted.AppendEmptyRecord("/alone");
    const fs::path archive = m_temp / "later.tkw";
    // Kind 10 is written over the second /same record and over /alone, leaving the first /same an
    // ordinary empty record.
    test::WriteFileBytes(
        archive, test::WithRecordKind(test::WithRecordKind(crafted.Bytes(), later, 10), alone, 10));

    ASSERT_TRUE(Load(archive));
    ASSERT_EQ(m_host.tree.size(), 3u);
    EXPECT_EQ(m_host.tree[0].itemIndex, 0);
    // Three records give three nodes; the second node carries -1, not item 1.
    EXPECT_EQ(m_host.tree[1].itemIndex, -1) << "the node of /same stays the file's";
    EXPECT_EQ(m_host.tree[2].itemIndex, 2);
}

}  // namespace
}  // namespace tkw
