// Starts the real program and checks what decides whether it may run, and what it leaves behind.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QSettings>

#include <csignal>
#include <regex>

#include "components/archive/ZipEx.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;

// The user and group ids the refusal test starts the program as, so that it runs as someone other
// than root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Each test gets its own copy of the program, so its log folder ("logs" beside the program), its
// settings, home and session folders are its own.
class StartupTest : public ::testing::Test {
protected:
    // Builds the tree under the temporary root. bin holds the copied program, so its logs folder
    // lands at bin/logs inside the root. runtime and home are made empty for the environment built
    // at the end of this method.
    void SetUp() override {
        fs::create_directories(m_root / "bin");
        fs::create_directories(m_root / "runtime");
        fs::create_directories(m_root / "home");
        fs::copy_file(TARNWICK_EXECUTABLE, m_program);
        // Another user must be able to reach and run the copy.
        fs::permissions(m_root.path(), fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
        // Every Start copies this map into the child's options, so a test that changes a variable
        // changes only its own copy, as the refusal tests do.
        m_environment = test::IsolatedEnvironment(m_root.path());
    }

    // With ready left true the child gets a ready pipe, so WaitForReadyLine can return "ready".
    // Tests where the program must exit before it is up pass false and only call Wait.
    ChildProcess::Options Start(bool ready = true) const {
        ChildProcess::Options options;
        options.arguments = {m_program.native()};
        options.environment = m_environment;
        options.withReadyPipe = ready;
        return options;
    }

    // Joins every file in bin/logs in directory order, so a count or a search covers all of them.
    // When the folder was never made the result is empty, which the lock test compares against.
    std::string Log() const {
        std::string all;
        if (fs::exists(m_root / "bin" / "logs")) {
            for (const auto& entry : fs::directory_iterator(m_root / "bin" / "logs")) {
                all += test::ReadFileBytes(entry.path());
            }
        }
        return all;
    }

    // The settings file as an INI path below the root's config folder. Tests read it after the
    // child has exited, and one test writes it before the child starts.
    QString SettingsFile() const {
        return QString::fromStdString(
            (m_root / "config" / "Quorvane Software" / "Tarnwick.conf").native());
    }

    test::TempDir m_root;
    // Declared after m_root, so m_root is built first and this path can be formed from it.
    fs::path m_program = m_root / "bin" / "tarnwick";
    std::map<std::string, std::string> m_environment;
};

// regex_match must cover the whole log, so one extra or missing line fails the test. The log must
// hold a start line, an end line and a rule of exactly 342 dashes, each ended by CRLF.
TEST_F(StartupTest, ARunLogsItsStartAndEndAndFillsTheTwoDefaults) {
    ChildProcess app(Start());
    ASSERT_EQ(app.WaitForReadyLine(), "ready") << app.StandardError();
    app.Signal(SIGTERM);  // closes the main window the normal way
    EXPECT_EQ(app.Wait(), 0) << app.StandardError();

    const std::string log = Log();
    // A four-digit year, a two-digit month and day, then hours, minutes and seconds. No particular
    // time is checked.
    const std::string time = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";
    EXPECT_TRUE(std::regex_match(log, std::regex(time + " Application started\r\n" + time +
                                                 " Application ended\r\n-{342}\r\n")))
        << log;

    // Read only after Wait returned, so the values are what the child left in the file.
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("BackupOptions_A/BackupFilename")).toString(),
              QStringLiteral("Backup"));
    EXPECT_EQ(settings.value(QStringLiteral("BackupOptions_A/BrowseForFolderPath")).toString(),
              QString::fromStdString((m_root / "home" / "Documents").native()));
}

// Under a file size limit (ulimit -f) a write past it must fail with EFBIG, which a run reports,
// rather than the kernel's SIGXFSZ ending the program without a word.
TEST_F(StartupTest, TheFileSizeLimitSignalDoesNotEndTheProgram) {
    ChildProcess::Options options = Start();
    // 1u << 20 is 1,048,576 bytes. The child runs under this limit, though nothing in this test
    // writes near it.
    options.fileSizeLimit = 1u << 20;
    ChildProcess app(options);
    ASSERT_EQ(app.WaitForReadyLine(), "ready") << app.StandardError();
    app.Signal(SIGXFSZ);  // as the kernel sends it on such a write
    // The child is still there to end normally on SIGTERM and give 0 only if the SIGXFSZ above did
    // not end it.
    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0) << app.StandardError();
}

TEST_F(StartupTest, StoredValuesAreKeptAndTheFirstArgumentIsTakenAsABackupFile) {
    {
        fs::create_directories(m_root / "config" / "Quorvane Software");
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("BackupOptions_A/BackupFilename"), QStringLiteral("Mine"));
        settings.setValue(QStringLiteral("BackupOptions_A/BrowseForFolderPath"),
                          QStringLiteral("/srv/backups"));
    }
    auto options = Start();
    // Both paths lie in a folder that does not exist. The run must still come up and end with 0,
    // and the stored values above must survive it unchanged.
    options.arguments.push_back("/nowhere/first.tkw");
    options.arguments.push_back("/nowhere/second.tkw");
    ChildProcess app(options);
    ASSERT_EQ(app.WaitForReadyLine(), "ready") << app.StandardError();
    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0) << app.StandardError();

    QSettings settings(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("BackupOptions_A/BackupFilename")).toString(),
              QStringLiteral("Mine"));
    EXPECT_EQ(settings.value(QStringLiteral("BackupOptions_A/BrowseForFolderPath")).toString(),
              QStringLiteral("/srv/backups"));
}

TEST_F(StartupTest, ABackupFileNamedWithBytesThatAreNotUtf8IsLoadedFromTheCommandLine) {
    // The name holds a byte that is not valid UTF-8 on its own, so the argument's bytes must reach
    // the file system as given.
    const fs::path backup = m_root / "caf\xE9.tkw";
    {
        test::WriteFileBytes(m_root / "item", "data");
        CZipEx archive;
        // Both archive calls report success as 1.
        ASSERT_EQ(archive.CreateZip(backup), 1);
        // The one item is stored under the absolute path of its source file.
        ASSERT_EQ(archive.AddFile(m_root / "item", (m_root / "item").native()), 1);
    }
    auto options = Start();
    options.arguments.push_back(backup.native());
    ChildProcess app(options);
    ASSERT_EQ(app.WaitForReadyLine(), "ready") << app.StandardError();
    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0) << app.StandardError();

    const std::string log = Log();
    // The load writes the item count to the log. With no "Failed--" line, the single item was read
    // from the file named by those bytes.
    EXPECT_NE(log.find("Number of files in backup : 1\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed--"), std::string::npos) << log;
}

TEST_F(StartupTest, ANonRootUserIsRefusedWithCode425BeforeAnythingIsLogged) {
    // Running the child as another user and group needs root, so elsewhere the test is skipped
    // rather than failed.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting the program as another user needs root";
    }
    // No ready pipe is asked for, because the program must exit before it is up.
    auto options = Start(false);
    options.runAsUser = kNobody;
    options.runAsGroup = kNoGroup;
    // Sanitizer leak checks need ptrace rights an unprivileged child may not have.
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    ChildProcess app(options);
    // The program exits with 425; a POSIX exit status keeps only its low 8 bits.
    EXPECT_EQ(app.Wait(), 425 & 0xFF) << app.StandardError();
    EXPECT_NE(
        app.StandardError().find("You must be logged as adminstrator when run this program !"),
        std::string::npos)
        << app.StandardError();
    // Neither the logs folder nor the config folder exists afterwards, so the user check comes
    // before any logging or settings work.
    EXPECT_FALSE(fs::exists(m_root / "bin" / "logs"));
    EXPECT_FALSE(fs::exists(m_root / "config"));
}

TEST_F(StartupTest, ASecondInstanceIsRefusedWithCode43AndTheFirstRunsOn) {
    ChildProcess first(Start());
    ASSERT_EQ(first.WaitForReadyLine(), "ready") << first.StandardError();

    // Started while the first still runs, with the same environment and program copy. It must exit
    // with 43 without becoming ready.
    ChildProcess second(Start(false));
    EXPECT_EQ(second.Wait(), 43);
    EXPECT_NE(second.StandardError().find("Another instance of Tarnwick is already running ! "),
              std::string::npos)
        << second.StandardError();

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0) << first.StandardError();
    const std::string log = Log();
    // The three newlines are the first run's start line, end line and dash rule. Any line from the
    // second run would push the count above three.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << "only the first instance logged\n"
                                                           << log;
}

TEST_F(StartupTest, AStartAfterAKilledInstanceProceeds) {
    {
        // The inner scope waits for the killed child before the next one starts.
        ChildProcess killed(Start());
        ASSERT_EQ(killed.WaitForReadyLine(), "ready") << killed.StandardError();
        killed.Signal(SIGKILL);
        // A death by SIGKILL is expected as 128 plus the signal number, which is 137 on Linux.
        EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
    }
    ChildProcess next(Start());
    ASSERT_EQ(next.WaitForReadyLine(), "ready") << next.StandardError();
    next.Signal(SIGTERM);
    EXPECT_EQ(next.Wait(), 0) << next.StandardError();
}

TEST_F(StartupTest, ALockThatCannotBeCreatedEndsWithCode42) {
    auto options = Start(false);
    // The runtime folder is pointed at a path that does not exist, so the program cannot create
    // what it needs there and exits with 42.
    options.environment["XDG_RUNTIME_DIR"] = (m_root / "no" / "such" / "folder").native();
    ChildProcess app(options);
    EXPECT_EQ(app.Wait(), 42);
    const std::string& errors = app.StandardError();
    const auto created = errors.find("failed to lauch another instance of Tarnwick");
    const auto waited = errors.find("Failed ");
    EXPECT_NE(created, std::string::npos) << errors;
    EXPECT_NE(waited, std::string::npos) << errors;
    // The creation message must come before the "Failed " message in standard error.
    EXPECT_LT(created, waited) << errors;
    // Nothing was logged, not even a start line.
    EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace tkw
