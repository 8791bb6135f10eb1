/*
 * Tests the backup filters (creation date and time of day, size, file type, words in the path and
 * words in text content) by writing profile values and asking a freshly built CBackupFilters
 * whether a file is excluded. The fixture pins the time zone to UTC and captures log lines and
 * error reports in vectors so tests can check what was said. The filters never read a file's real
 * timestamps: creation times come from a map the test fills, and "now" is fixed at 2011-03-20
 * 15:00:00. Some tests use real kernel features (flock, the immutable flag, a folder in place of a
 * file) to make opening or reading behave a given way.
 */
#include "engine/BackupFilters.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QSettings>

#include <cstdlib>
#include <map>

#include "components/utils/ReportError.h"
#include "engine/ExclusiveOpen.h"
#include "shell/logger/Logger.h"
#include "shell/profile/FileTypeList.h"
#include "shell/profile/ProfileKeys.h"
#include "shell/profile/ProfileStore.h"
#include "shell/profile/Stamp.h"
#include "tests/support/TestProfile.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;
using profile::kExclude;
using profile::kIncludeOnly;

// Values written for the before/between/after setting; the tests use them for both the date and
// the time condition, and use 9 where a condition no branch knows is wanted.
constexpr std::int32_t kBefore = 0, kBetween = 1, kAfter = 2;

// Filters over real files whose creation times the test decides, at a fixed "now", in UTC.
class BackupFiltersTest : public ::testing::Test {
protected:
    // With TZ set to UTC0 and tzset called, Stamp and the local times in the cases convert the
    // same way on every machine, so the day and time boundaries below are exact.
    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        // The log sink and error reporter capture `this`, so TearDown must clear them; otherwise a
        // later test's output would be pushed into vectors of a destroyed fixture.
        SetLogEnvironment({m_temp / "logs", nullptr});
        SetLogSink([this](const std::string& line) { m_log.push_back(line); });
        SetErrorReporter([this](const std::string& message, int) { m_errors.push_back(message); });
    }
    void TearDown() override {
        SetLogEnvironment({});
        SetLogSink({});
        SetErrorReporter({});
        ::unsetenv("TZ");
        ::tzset();
    }

    // A file whose creation time reads as `created`.
    fs::path FileCreated(const LocalDateTime& created, const std::string& name = "file") {
        // Every call with the default name rewrites the same file and replaces its entry in
        // m_created, so each case sees only the creation time it asked for.
        const fs::path path = m_temp / name;
        test::WriteFileBytes(path, "x");
        m_created[path] = created;
        return path;
    }

    CBackupFilters Filters() {
        // The lookup ignores its int argument and uses map::at, which throws std::out_of_range for
        // any path not made through FileCreated; only tests that reach the date check need
        // registered files.
        return CBackupFilters({[this](int, const fs::path& path) -> std::optional<LocalDateTime> {
                                   return m_created.at(path);
                               },
                               [] { return LocalDateTime{2011, 3, 20, 15, 0, 0}; }});
    }

    // Turns the date check on as well, so each call fully describes the date filter and nothing
    // carries over from an earlier case.
    void SetDates(std::int32_t sense, std::int32_t condition, std::int32_t stamp0,
                  std::int32_t stamp1) {
        WriteProfileInt(profile::kDateCheckButton, 1);
        WriteProfileInt(profile::kDateTimeIncludeOrExclude, sense);
        WriteProfileInt(profile::kDateBeforeBetweenAfter, condition);
        WriteProfileInt(profile::kDateInteger0, stamp0);
        WriteProfileInt(profile::kDateInteger1, stamp1);
    }

    // Holds the profile store the WriteProfile calls go to; m_profile.FileName() is its INI file,
    // edited directly to remove a key.
    test::TestProfile m_profile;
    test::TempDir m_temp;
    // Creation times keyed by path, read by the lookup given to the filters.
    std::map<fs::path, LocalDateTime> m_created;
    std::vector<std::string> m_log;
    std::vector<std::string> m_errors;
};

// Hours default to noon so a date-only stamp lies mid-day; the cases then show that the date
// filter compares whole days, not instants.
std::int32_t Stamp(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    return StampFromLocal({year, month, day, hour, minute, second});
}

// Expected rules: Before 10 March keeps the 9th at 23:59 and drops the 10th at 00:00:01 under
// Include only; Between 1 and 3 March keeps only the 2nd; After 10 March keeps from the 11th. A
// stamp of 0 switches the filter off, and an unknown condition matches every file, so Exclude
// drops it.
TEST_F(BackupFiltersTest, DateConditionsCompareDaysStrictly) {
    const struct {
        const char* what;
        std::int32_t sense, condition, stamp0, stamp1;
        LocalDateTime created;
        bool excluded;
    } cases[] = {
        {"before, the evening before",
         kIncludeOnly,
         kBefore,
         Stamp(2011, 3, 10),
         Stamp(2011, 3, 12),
         {2011, 3, 9, 23, 59, 0},
         false},
        {"before, just after midnight",
         kIncludeOnly,
         kBefore,
         Stamp(2011, 3, 10),
         Stamp(2011, 3, 12),
         {2011, 3, 10, 0, 0, 1},
         true},
        {"before, under Exclude",
         kExclude,
         kBefore,
         Stamp(2011, 3, 10),
         Stamp(2011, 3, 12),
         {2011, 3, 9, 23, 59, 0},
         true},
        {"between, first day",
         kIncludeOnly,
         kBetween,
         Stamp(2011, 3, 1),
         Stamp(2011, 3, 3),
         {2011, 3, 1, 18, 0, 0},
         true},
        {"between, middle day",
         kIncludeOnly,
         kBetween,
         Stamp(2011, 3, 1),
         Stamp(2011, 3, 3),
         {2011, 3, 2, 0, 0, 0},
         false},
        {"between, last day",
         kIncludeOnly,
         kBetween,
         Stamp(2011, 3, 1),
         Stamp(2011, 3, 3),
         {2011, 3, 3, 9, 0, 0},
         true},
        {"after, same day",
         kIncludeOnly,
         kAfter,
         Stamp(2011, 3, 10),
         Stamp(2011, 3, 12),
         {2011, 3, 10, 23, 0, 0},
         true},
        {"after, next day",
         kIncludeOnly,
         kAfter,
         Stamp(2011, 3, 10),
         Stamp(2011, 3, 12),
         {2011, 3, 11, 0, 0, 0},
         false},
        {"second date not set",
         kIncludeOnly,
         kBefore,
         Stamp(2011, 3, 10),
         0,
         {2011, 5, 1, 0, 0, 0},
         false},
        {"first date not set",
         kExclude,
         kAfter,
         0,
         Stamp(2011, 3, 10),
         {2011, 5, 1, 0, 0, 0},
         false},
        {"unknown condition matches",
         kExclude,
         9,
         Stamp(2011, 3, 10),
         Stamp(2011, 3, 12),
         {2011, 5, 1, 0, 0, 0},
         true},
    };
    // The same file name is reused; FileCreated overwrites its time before each check.
    for (const auto& c : cases) {
        SetDates(c.sense, c.condition, c.stamp0, c.stamp1);
        EXPECT_EQ(Filters().ExcludedByDateAndTime(FileCreated(c.created)), c.excluded) << c.what;
    }
}

// Between 09:00 and 17:00 is strict at both ends: 12:00 is kept, while 09:00, 17:00 and 08:59:59
// are dropped under Include only.
TEST_F(BackupFiltersTest, TimeConditionsCompareTimesOfDayOnToday) {
    WriteProfileInt(profile::kTimeCheckButton, 1);
    WriteProfileInt(profile::kDateTimeIncludeOrExclude, kIncludeOnly);
    WriteProfileInt(profile::kTimeBeforeBetweenAfter, kBetween);
    // The stamps' dates do not count, only their times of day.
    WriteProfileInt(profile::kTimeInteger0, Stamp(2001, 1, 1, 9, 0, 0));
    // The second stamp lies in 1999, before the first one's 2001, yet the range still works, since
    // only times of day are compared.
    WriteProfileInt(profile::kTimeInteger1, Stamp(1999, 6, 6, 17, 0, 0));
    const struct {
        LocalDateTime created;
        bool excluded;
    } cases[] = {
        {{2005, 7, 7, 12, 0, 0}, false},
        {{2005, 7, 7, 9, 0, 0}, true},
        {{2005, 7, 7, 17, 0, 0}, true},
        {{2005, 7, 7, 8, 59, 59}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Filters().ExcludedByDateAndTime(FileCreated(c.created)), c.excluded)
            << FormatTimeAsString(c.created);
    }
    // Zeroing either time turns the time filter off, so even 08:00 is kept.
    WriteProfileInt(profile::kTimeInteger1, 0);
    EXPECT_FALSE(Filters().ExcludedByDateAndTime(FileCreated({2005, 7, 7, 8, 0, 0})))
        << "a time that is not set switches the filter off";
}

// With the time check also on, After 10 March (stamp at 22:00) admits the 10th itself from
// midnight; a file then passes only if its time of day is also after 06:00.
TEST_F(BackupFiltersTest, WithTheTimeConditionOnAfterADateCountsFromItsMidnight) {
    SetDates(kIncludeOnly, kAfter, Stamp(2011, 3, 10, 22, 0, 0), Stamp(2011, 3, 12));
    WriteProfileInt(profile::kTimeCheckButton, 1);
    WriteProfileInt(profile::kTimeBeforeBetweenAfter, kAfter);
    WriteProfileInt(profile::kTimeInteger0, Stamp(2011, 1, 1, 6, 0, 0));
    WriteProfileInt(profile::kTimeInteger1, Stamp(2011, 1, 1, 7, 0, 0));
    // The 10th at 08:00 passes both the date and the time condition.
    EXPECT_FALSE(Filters().ExcludedByDateAndTime(FileCreated({2011, 3, 10, 8, 0, 0})));
    EXPECT_TRUE(Filters().ExcludedByDateAndTime(FileCreated({2011, 3, 10, 5, 0, 0})))
        << "the date matches, the time of day does not";
    // The 9th fails the date condition whatever its time.
    EXPECT_TRUE(Filters().ExcludedByDateAndTime(FileCreated({2011, 3, 9, 8, 0, 0})));
}

// A second descriptor holds an exclusive flock, so a filter that tries to open the file
// exclusively fails to.
TEST_F(BackupFiltersTest, AFileInUseIsExcludedByTheFirstFilterThatOpensIt) {
    const fs::path file = FileCreated({2011, 3, 9, 0, 0, 0});
    const int holder = ::open(file.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    SetDates(kExclude, kAfter, Stamp(2020, 1, 1), Stamp(2020, 1, 2));
    // The date filter is expected to exclude the file before any filter opens it, so nothing is
    // logged.
    EXPECT_TRUE(Filters().IsExcludedByFilters(file));
    EXPECT_TRUE(m_log.empty()) << "the date filter excludes it without a line";

    // With the date check off, the size filter is the one that opens the file; the lock makes that
    // fail, and the file is excluded with one log line.
    WriteProfileInt(profile::kDateCheckButton, 0);
    EXPECT_TRUE(Filters().IsExcludedByFilters(file));
    ASSERT_EQ(m_log.size(), 1u);
    // The message is matched verbatim, including ".The" with no space after the path, so changing
    // its wording breaks this test.
    EXPECT_NE(m_log[0].find(" Cannot get file size of file " + file.native() +
                            ".The file might be used by other application ! The file will be "
                            "skipped ! Error code "),
              std::string::npos);
    ::close(holder);
    // Once the holder is closed and no filter is on, the file is kept.
    EXPECT_FALSE(Filters().IsExcludedByFilters(file)) << "every filter is off";
}

// The regular file the size filter opened is handed on, to be read from there, and unlocked as if
// closed: another link to it is not in use meanwhile. A link is judged by itself and hands on
// nothing.
TEST_F(BackupFiltersTest, TheFileTheFiltersOpenedIsHandedOnUnlocked) {
    // The third argument receives the descriptor the filters opened together with its stat;
    // matching inodes show it is the named file itself.
    const fs::path file = FileCreated({2011, 3, 9, 0, 0, 0});
    ExclusiveFile opened;
    EXPECT_FALSE(Filters().IsExcludedByFilters(file, {}, &opened));
    ASSERT_TRUE(opened.fd.Valid());
    struct stat named {};
    ASSERT_EQ(::stat(file.c_str(), &named), 0);
    EXPECT_EQ(opened.status.st_ino, named.st_ino);
    const UniqueFd other(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // A non-blocking exclusive lock from an unrelated descriptor succeeds only if the handed-on
    // descriptor holds no lock.
    EXPECT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0) << "unlocked";

    // A symbolic link is judged as a link: nothing is opened through it, so the out-parameter
    // stays invalid.
    const fs::path link = m_temp / "link";
    fs::create_symlink(file, link);
    ExclusiveFile none;
    EXPECT_FALSE(Filters().IsExcludedByFilters(link, {}, &none));
    EXPECT_FALSE(none.fd.Valid());
}

// Expected units: 0 bytes, 1 KB, 2 MB, 3 GB, each a power of 1024; conditions: 0 at least, 1 at
// most, 2 between, all inclusive. For example, between 1 and 2 KB keeps 1024 and 2048 bytes but
// drops 1023 and 2049. Size texts read only their leading digits after spaces, so "  12abc" is 12
// and "abc" is 0.
TEST_F(BackupFiltersTest, SizeLimitsAreInclusiveInTheirUnit) {
    const struct {
        const char* what;
        std::int64_t size;
        std::optional<std::int32_t>
            unit;  // nothing: absent, which means megabytes, as the page shows
        std::int32_t condition;
        const char *size0, *size1;
        std::int32_t sense;
        bool excluded;
    } cases[] = {
        {"no sizes", 5, 0, 0, "", "", kIncludeOnly, false},
        {"at most zero never excludes", 5, 0, 1, "0", "9", kIncludeOnly, false},
        {"at least zero under Exclude excludes all", 5, 0, 0, "0", "7", kExclude, true},
        {"between 1 and 2 KB: low edge", 1024, 1, 2, "1", "2", kIncludeOnly, false},
        {"between 1 and 2 KB: high edge", 2048, 1, 2, "1", "2", kIncludeOnly, false},
        {"between 1 and 2 KB: above", 2049, 1, 2, "1", "2", kIncludeOnly, true},
        {"between 1 and 2 KB: below", 1023, 1, 2, "1", "2", kIncludeOnly, true},
        {"at least 1 MB: just below", 1048575, 2, 0, "1", "", kIncludeOnly, true},
        {"at least 1 MB: exactly", 1048576, 2, 0, "1", "", kIncludeOnly, false},
        {"at most 1 GB", (1ll << 30) + 1, 3, 1, "1", "", kExclude, false},
        {"absent unit reads as megabytes", 10 << 20, std::nullopt, 0, "10", "", kIncludeOnly,
         false},
        {"absent unit reads as megabytes, below", (10 << 20) - 1, std::nullopt, 0, "10", "",
         kIncludeOnly, true},
        {"text with leading digits", 12, 0, 0, "  12abc", "", kIncludeOnly, false},
        {"text without digits reads as 0", 12, 0, 0, "abc", "", kIncludeOnly, false},
        {"unknown unit: at least has no limit", 1, 9, 0, "5", "", kExclude, true},
        {"unknown unit: at most is off", 1, 9, 1, "5", "", kIncludeOnly, false},
        {"unknown unit: between in bytes", 6, 9, 2, "5", "7", kIncludeOnly, false},
        {"unknown condition matches", 6, 0, 5, "5", "7", kExclude, true},
    };
    // resize_file sets the length without writing data, so the 1 GB case costs no disk space.
    for (const auto& c : cases) {
        const fs::path file = m_temp / "sized";
        test::WriteFileBytes(file, "");
        fs::resize_file(file, static_cast<std::uintmax_t>(c.size));
        WriteProfileInt(profile::kIncludeOrExcludeFileSize, c.sense);
        WriteProfileInt(profile::kAtLeastAtMostBetween, c.condition);
        WriteProfileString(profile::kSize0, c.size0);
        WriteProfileString(profile::kSize1, c.size1);
        // Writing 0 would mean bytes, so an absent unit has to be made by deleting the key, which
        // should then read as megabytes.
        if (c.unit) {
            WriteProfileInt(profile::kSizeUnit, *c.unit);
        } else {
            // The key is removed by its group and name in the INI file, bypassing the profile
            // helpers.
            QSettings(m_profile.FileName(), QSettings::IniFormat)
                .remove(QStringLiteral("BackupOptions_B_B/SizeUnit"));
        }
        EXPECT_EQ(Filters().ExcludedBySize(file), c.excluded) << c.what;
    }
}

// Expected: the list entries keep their dot and match only a name's last extension regardless of
// case, so "archive.tar.gz" is checked as .gz and "name.tx t" matches nothing.
TEST_F(BackupFiltersTest, FileTypesMatchTheExtensionWithoutRegardToCase) {
    WriteFileTypeList({".TXT", ".avi"});
    const struct {
        const char* name;
        std::int32_t sense;
        bool excluded;
    } cases[] = {
        {"notes.txt", kIncludeOnly, false},   {"Movie.AVI", kIncludeOnly, false},
        {"README", kIncludeOnly, true},       {"archive.tar.gz", kIncludeOnly, true},
        {"my file.txt", kIncludeOnly, false}, {"name.tx t", kIncludeOnly, true},
        {"notes.txt", kExclude, true},        {"README", kExclude, false},
    };
    for (const auto& c : cases) {
        WriteProfileInt(profile::kIncludeOrExcludeFileType, c.sense);
        EXPECT_EQ(Filters().ExcludedByFileType(m_temp / c.name), c.excluded) << c.name;
    }
    // An empty list turns the filter off even under Include only.
    WriteFileTypeList({});
    EXPECT_FALSE(Filters().ExcludedByFileType(m_temp / "README")) << "an empty list is off";
}

// Expected: the word text is split on runs of spaces, and a file matches if any word occurs
// anywhere in the full path as a substring ("doc" in "Documents"), with case ignored unless the
// flag is 1. Empty text turns the filter off.
TEST_F(BackupFiltersTest, PathWordsAreLookedForInTheWholePath) {
    const struct {
        const char* words;
        std::int32_t caseSensitive;
        const char* path;
        std::int32_t sense;
        bool excluded;
    } cases[] = {
        {"tmp", 0, "/home/a/tmp/report.doc", kExclude, true},
        {"tmp", 0, "/home/a/TMP/report.doc", kExclude, true},
        {"tmp", 1, "/home/a/TMP/report.doc", kExclude, false},
        {"TMP", 0, "/home/a/tmp/report.doc", kExclude, true},
        {"cache   tmp", 0, "/var/cache/x", kExclude, true},
        {"cache tmp", 0, "/home/a/doc", kExclude, false},
        {"doc", 0, "/home/a/Documents/x", kIncludeOnly, false},
        {"doc", 0, "/home/a/Pictures/x", kIncludeOnly, true},
        {"", 0, "/anything", kIncludeOnly, false},
    };
    for (const auto& c : cases) {
        WriteProfileString(profile::kAllStringToFindInFileName, c.words);
        WriteProfileInt(profile::kCaseSensitiveFilenames, c.caseSensitive);
        WriteProfileInt(profile::kIncludeOrExcludeFileNames, c.sense);
        EXPECT_EQ(Filters().ExcludedByPathWords(c.path), c.excluded) << c.words << " in " << c.path;
    }
}

TEST_F(BackupFiltersTest, ContentWordsAreLookedForInTextFiles) {
    // "needle" starts three bytes before the 1 MiB mark, so it spans 1048573 to 1048578 and
    // crosses a 1 MiB boundary; the match must still be found.
    const std::string big = std::string((1 << 20) - 3, 'a') + "needle" + std::string(100, 'b');
    const struct {
        const char* name;
        std::string content;
        const char* words;
        std::int32_t caseSensitive;
        bool excluded;  // under Exclude
    } cases[] = {
        {"greeting.txt", "hello world", "Hello", 0, true},
        {"greeting.txt", "hello world", "Hello", 1, false},
        {"greeting.TXT", "hello world", "world", 0, true},
        {"greeting.doc", "hello world", "hello", 0, false},
        {"latin.txt", "caf\xE9 au lait", "caf\xC3\xA9", 1, true},  // Windows-1252 text
        {"spanning.txt", big, "other needle", 1, true},            // across the reader's pieces
        {"empty.txt", "", "x", 0, false},
    };
    // Only files ending in .txt, in any case, are searched, so "greeting.doc" is kept though it
    // contains the word.
    WriteProfileInt(profile::kIncludeOrExcludeContent, kExclude);
    for (const auto& c : cases) {
        const fs::path file = m_temp / c.name;
        test::WriteFileBytes(file, c.content);
        WriteProfileString(profile::kAllStringToFindInContent, c.words);
        WriteProfileInt(profile::kCaseSensitiveContent, c.caseSensitive);
        EXPECT_EQ(Filters().ExcludedByContentWords(file), c.excluded) << c.name << ": " << c.words;
        // Removing the file stops the next case from finding an earlier case's content under a
        // reused name.
        fs::remove(file);
    }
    // None of these files is unreadable, so no error may be reported, not even for the empty file.
    EXPECT_TRUE(m_errors.empty());
}

// FS_IMMUTABLE_FL forbids writing to the file, and setting it needs the right file system and
// privilege, hence the skip.
TEST_F(BackupFiltersTest, AFileThatCannotBeWrittenIsJudgedByItsContentLikeAnyOther) {
    const fs::path file = m_temp / "frozen.txt";
    test::WriteFileBytes(file, "secret plans");
    const int fd = ::open(file.c_str(), O_RDONLY);
    int flags = FS_IMMUTABLE_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "this file system or user cannot make a file immutable";
    }
    // The flag is cleared and the descriptor closed before the expectations run, so a failed check
    // still leaves a file the temporary folder can delete.
    WriteProfileString(profile::kAllStringToFindInContent, "secret");
    WriteProfileInt(profile::kIncludeOrExcludeContent, kExclude);
    const bool excluded = Filters().ExcludedByContentWords(file);
    flags = 0;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_TRUE(excluded);
    // A read-only open of an immutable file works, so its content is searched and "secret"
    // excludes it without an error.
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

TEST_F(BackupFiltersTest, AnUnreadableTextFileIsReportedAndNotExcluded) {
    // A folder where the file should be: opening works, reading does not.
    fs::create_directories(m_temp / "folder.txt");
    WriteProfileString(profile::kAllStringToFindInContent, "x");
    WriteProfileInt(profile::kIncludeOrExcludeContent, kIncludeOnly);
    // A file whose content could not be read is kept under Include only, not dropped, and exactly
    // one error names it.
    EXPECT_FALSE(Filters().ExcludedByContentWords(m_temp / "folder.txt"));
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_EQ(m_errors[0], "Cannot read all file " + (m_temp / "folder.txt").native());
}

}  // namespace
}  // namespace tkw
