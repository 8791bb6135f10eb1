/*
 * Exercises the logger end to end. SetUp routes the log folder, the clock, the pane sink and the
 * error reporter through hooks, and TearDown clears them again. Each test then calls
 * CLogger::Write, the free line writers, CTimedLines, CLineBatch or CLineCapture, and checks the
 * bytes of the day file, the pane entries and the reports. One mutex guards the clock and the
 * captured vectors, because some tests log from several threads or from inside a report. Parts
 * that need a process-wide limit or another user run in a forked child or under a changed
 * effective user.
 */
#include "shell/logger/Logger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "components/utils/ReportError.h"
#include "shell/profile/ProfileKeys.h"
#include "tests/support/TestProfile.h"

namespace tkw {
namespace {

namespace fs = std::filesystem;

// One call of the error reporter: the message and the number it came with, which the tests compare
// with errno values such as EWOULDBLOCK, ENOTDIR and EFBIG.
struct Report {
    std::string message;
    int code;
};

// A logger writing into a temporary folder at a day the test sets, with the pane and the error
// reports captured.
class LoggerTest : public ::testing::Test {
protected:
    // Each hook lambda takes m_mutex because the logger may call it from several threads at once,
    // as in ThreadsLoggingAtOnceLoseNoLine, while SetDay changes m_now between writes.
    void SetUp() override {
        SetLogEnvironment({m_logs, [this] {
                               std::lock_guard lock(m_mutex);
                               return m_now;
                           }});
        SetLogSink([this](const std::string& entry) {
            std::lock_guard lock(m_mutex);
            m_pane.push_back(entry);
        });
        SetErrorReporter([this](const std::string& message, int code) {
            std::lock_guard lock(m_mutex);
            m_reports.push_back({message, code});
        });
    }
    // Every hook is reset to empty, so that no later test calls lambdas that capture this fixture
    // after its members are gone.
    void TearDown() override {
        SetLogEnvironment({});
        SetLogSink({});
        SetErrorReporter({});
    }

    // The day read here chooses the file, so moving it across midnight sends the next line to
    // another day's file.
    void SetDay(LocalDateTime now) {
        std::lock_guard lock(m_mutex);
        m_now = now;
    }
    fs::path DayFile(const char* name) const { return m_logs / name; }

    test::TestProfile m_profile;
    test::TempDir m_temp;
    // Declared after m_temp because it is initialised from it, and members initialise in
    // declaration order; the folder itself is not created here.
    const fs::path m_logs = m_temp / "logs";
    std::mutex m_mutex;
    // Every test starts on this day, which is why most expected files carry the 03-07-11 date.
    LocalDateTime m_now{2011, 3, 7, 10, 0, 0};
    std::vector<std::string> m_pane;
    std::vector<Report> m_reports;
    // The threaded test calls Write on this one const object from four threads at once.
    const CLogger m_logger;
};

// The file gets the text converted to a single-byte code page: of the three multi-byte characters,
// two become one byte each and the one the page lacks becomes a question mark. The pane gets the
// original UTF-8 text with its trailing CR LF removed.
TEST_F(LoggerTest, AppendsWindows1252LinesWithCrLfAndNoByteOrderMark) {
    m_logger.Write("2011-03-07 10:00:00 Application started\r\n");
    m_logger.Write(
        "2011-03-07 10:00:01 Added \"/home/a/caf\xC3\xA9 \xE2\x82\xAC \xE2\x98\x83.txt\"\r\n");

    EXPECT_EQ(test::ReadFileBytes(DayFile("03-07-11 Tarnwick Log.txt")),
              "2011-03-07 10:00:00 Application started\r\n"
              "2011-03-07 10:00:01 Added \"/home/a/caf\xE9 \x80 ?.txt\"\r\n");
    ASSERT_EQ(m_pane.size(), 2u);
    EXPECT_EQ(m_pane[1],
              "2011-03-07 10:00:01 Added \"/home/a/caf\xC3\xA9 \xE2\x82\xAC \xE2\x98\x83.txt\"")
        << "the pane shows the text unchanged, without its line break";
    EXPECT_TRUE(m_reports.empty());
}

// The pane entry drops every CR LF, not only the last, so two lines arrive as one joined entry
// while the file keeps both breaks.
TEST_F(LoggerTest, LineBreaksInsideAMessageSplitTheFileLineButNotThePaneEntry) {
    m_logger.Write("first\r\nsecond\r\n");
    EXPECT_EQ(m_pane, std::vector<std::string>{"firstsecond"});
    EXPECT_EQ(test::ReadFileBytes(DayFile("03-07-11 Tarnwick Log.txt")), "first\r\nsecond\r\n");
}

TEST_F(LoggerTest, WithTheLogFileSwitchedOffOnlyThePaneGetsTheMessage) {
    WriteProfileInt(profile::kCreateLogFile, 0);
    m_logger.Write("x\r\n");
    EXPECT_EQ(m_pane, std::vector<std::string>{"x"});
    EXPECT_FALSE(fs::exists(m_logs)) << "no folder or file is touched";

    // The setting is read again for every message.
    WriteProfileInt(profile::kCreateLogFile, 1);
    m_logger.Write("y\r\n");
    EXPECT_EQ(test::ReadFileBytes(DayFile("03-07-11 Tarnwick Log.txt")), "y\r\n");
}

// The file is chosen from the clock at each write: 23:59:59 on 31 December 2011 names 12-31-11,
// and one second later the date rolls to 01-01-12.
TEST_F(LoggerTest, AMessageAfterMidnightGoesToTheNextDaysFile) {
    SetDay({2011, 12, 31, 23, 59, 59});
    m_logger.Write("old year\r\n");
    SetDay({2012, 1, 1, 0, 0, 0});
    m_logger.Write("new year\r\n");
    EXPECT_EQ(test::ReadFileBytes(DayFile("12-31-11 Tarnwick Log.txt")), "old year\r\n");
    EXPECT_EQ(test::ReadFileBytes(DayFile("01-01-12 Tarnwick Log.txt")), "new year\r\n");
}

// The path does not exist and the clock hook is empty, so the expected file name is taken from
// NowLocal. The intermediate folders must be made with exactly owner_all permissions.
TEST_F(LoggerTest, AStateFolderThatDoesNotExistYetIsMadeWithItsParents) {
    const fs::path logs = m_temp / "home/.local/state/Tarnwick/logs";
    SetLogEnvironment({logs, {}});
    m_logger.Write("first\r\n");
    EXPECT_TRUE(m_reports.empty()) << m_reports.front().message;
    EXPECT_EQ(test::ReadFileBytes(logs / LogFileName(NowLocal())), "first\r\n");
    EXPECT_EQ(fs::status(m_temp / "home/.local").permissions(), fs::perms::owner_all);
}

// Clearing the sink mid-test shows that the file write does not depend on it.
TEST_F(LoggerTest, WithoutASinkTheMessageGoesToTheFileOnly) {
    SetLogSink({});
    m_logger.Write("quiet\r\n");
    EXPECT_TRUE(m_pane.empty());
    EXPECT_EQ(test::ReadFileBytes(DayFile("03-07-11 Tarnwick Log.txt")), "quiet\r\n");
}

// Another descriptor holds an exclusive flock on the day file, so the logger's lock attempt fails
// with EWOULDBLOCK and the call still returns. The failure becomes exactly one report, the pane
// still gets the line and the file stays empty.
TEST_F(LoggerTest, AFileAnotherProgramHoldsLockedIsReportedAndThePaneStillGetsTheLine) {
    fs::create_directory(m_logs);
    const fs::path file = DayFile("03-07-11 Tarnwick Log.txt");
    const int holder = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    m_logger.Write("blocked\r\n");
    ::close(holder);

    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].message, "Cannot open log file!");
    EXPECT_EQ(m_reports[0].code, EWOULDBLOCK);
    EXPECT_EQ(m_pane, std::vector<std::string>{"blocked"});
    EXPECT_EQ(test::ReadFileBytes(file), "");
}

TEST_F(LoggerTest, AReportOfAFailedAppendMayItselfLogALine) {
    // A report may show a box whose handling logs; the logger holds no lock of its own then.
    fs::create_directory(m_logs);
    const fs::path file = DayFile("03-07-11 Tarnwick Log.txt");
    const int holder = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    int reports = 0;
    SetErrorReporter([&reports](const std::string&, int) {
        // Only the first report logs, so the failure of that nested line on the same held lock
        // becomes the second report, and the recursion stops there.
        if (++reports == 1) {
            WriteUntimedLine("logged while reporting");
        }
    });
    m_logger.Write("blocked\r\n");
    ::close(holder);
    EXPECT_EQ(reports, 2) << "the line logged by the report failed on the same lock";
    EXPECT_EQ(m_pane, (std::vector<std::string>{"blocked", "logged while reporting"}));
}

// Newline and carriage return become \n and \r, and ESC and DEL become \x and two hex digits, so a
// name cannot break the line or send terminal codes. WriteUntimedLine supplies the CR LF for the
// file itself.
TEST_F(LoggerTest, ANameWithControlCharactersStaysOnItsLine) {
    WriteUntimedLine(" Succeeded--File \"/home/a/two\nlines\r\\\x1B[31mred\tx\x7F\"");
    // Backslashes and tabs stay: a line of ordinary names is what it always was.
    const std::string escaped = " Succeeded--File \"/home/a/two\\nlines\\r\\\\x1B[31mred\tx\\x7F\"";
    EXPECT_EQ(test::ReadFileBytes(DayFile("03-07-11 Tarnwick Log.txt")), escaped + "\r\n");
    EXPECT_EQ(m_pane, std::vector<std::string>{escaped});
}

TEST_F(LoggerTest, AFolderThatCannotBeCreatedIsReportedAsCannotOpen) {
    // A plain file sits where the logs folder should be, so making the folder fails with ENOTDIR,
    // which is reported with the open-failure message.
    test::WriteFileBytes(m_logs, "a file where the folder should be");
    m_logger.Write("lost\r\n");
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].message, "Cannot open log file!");
    EXPECT_EQ(m_reports[0].code, ENOTDIR);
}

TEST_F(LoggerTest, AWriteThatFailsIsReportedAndTheCallReturns) {
    // A file-size limit makes the write fail with EFBIG; done in a child so the limit stays there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, the over-limit write returns EFBIG instead of killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit of 8 bytes is shorter than the 35-byte message, so the append cannot complete.
        const rlimit limit{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        m_logger.Write("a message longer than eight bytes\r\n");
        // The child reports only through its exit status, since gtest expectations failing in a
        // forked child would not reach the parent's results.
        const bool reported = m_reports.size() == 1 &&
                              m_reports[0].message == "Cannot write log file" &&
                              m_reports[0].code == EFBIG;
        ::_exit(reported ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Messages logged together are each what a call of their own would log: an entry in the pane, the
// setting and the day read for each, each day's messages in that day's file.
TEST_F(LoggerTest, MessagesLoggedTogetherAreEachLoggedAsOnTheirOwn) {
    int days = 0;  // the day is asked once for each message that goes to the file
    SetLogEnvironment({m_logs, [&] {
                           ++days;
                           // The setting is switched off while the second message is timed, so the
                           // third reaches only the pane and never asks for the day. The next
                           // batch then gets days 3 and 4, both in 2012.
                           if (days == 2) {
                               WriteProfileInt(profile::kCreateLogFile, 0);  // read for the next
                           }
                           return days <= 2 ? LocalDateTime{2011, 12, 31, 23, 59, 59}
                                            : LocalDateTime{2012, 1, 1, 0, 0, 0};
                       }});
    const std::vector<std::string> messages = {"old\r\n", "year\r\n", "not in a file\r\n"};
    m_logger.Write(messages);
    WriteProfileInt(profile::kCreateLogFile, 1);
    // One message holds two lines and the other a UTF-8 character, showing that the batch form
    // also joins the pane entry and converts the file text.
    m_logger.Write(std::vector<std::string>{"new\r\nyear\r\n", "caf\xC3\xA9\r\n"});

    EXPECT_EQ(m_pane,
              (std::vector<std::string>{"old", "year", "not in a file", "newyear", "caf\xC3\xA9"}));
    EXPECT_EQ(test::ReadFileBytes(DayFile("12-31-11 Tarnwick Log.txt")), "old\r\nyear\r\n");
    EXPECT_EQ(test::ReadFileBytes(DayFile("01-01-12 Tarnwick Log.txt")),
              "new\r\nyear\r\ncaf\xE9\r\n");
    EXPECT_TRUE(m_reports.empty()) << m_reports.front().message;
}

// The folder of the last line is kept for the next; a folder that was removed meanwhile is made
// again, and another folder given takes the next line.
TEST_F(LoggerTest, TheNextLineGoesToTheLogFolderAsItIsThen) {
    m_logger.Write("one\r\n");
    // remove_all takes the folder and its file, so afterwards the recreated file holds only the
    // second line.
    fs::remove_all(m_logs);
    m_logger.Write("two\r\n");
    EXPECT_EQ(test::ReadFileBytes(DayFile("03-07-11 Tarnwick Log.txt")), "two\r\n");

    const fs::path other = m_temp / "other logs";
    fs::create_directories(other);
    SetLogEnvironment({other, [this] { return m_now; }});
    m_logger.Write("three\r\n");
    EXPECT_EQ(test::ReadFileBytes(other / "03-07-11 Tarnwick Log.txt"), "three\r\n");
    EXPECT_EQ(test::ReadFileBytes(DayFile("03-07-11 Tarnwick Log.txt")), "two\r\n");
    EXPECT_TRUE(m_reports.empty()) << m_reports.front().message;
}

// Each message of a batch makes its own open attempt, so a lock held through the whole call yields
// one report per message while the pane still gets both.
TEST_F(LoggerTest, EachMessageLoggedTogetherIntoALockedFileIsReported) {
    fs::create_directory(m_logs);
    const fs::path file = DayFile("03-07-11 Tarnwick Log.txt");
    const int holder = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    m_logger.Write(std::vector<std::string>{"one\r\n", "two\r\n"});
    ::close(holder);

    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(m_reports[1].message, "Cannot open log file!");
    EXPECT_EQ(m_pane, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(test::ReadFileBytes(file), "");
}

// Lines added together are timed as they are added and written, in order, when the batch is
// written or ends; under a capture they are kept like any other line.
TEST_F(LoggerTest, TimedLinesAreWrittenTogetherInOrderOrCaptured) {
    {
        CTimedLines lines;
        // Add only records the text with its time; Write hands the lines on, and a line added
        // after Write goes out when the object leaves scope.
        lines.Add(" first");
        lines.Add(" second");
        EXPECT_TRUE(m_pane.empty()) << "nothing is written before the batch is";
        lines.Write();
        lines.Add(" third");
    }
    ASSERT_EQ(m_pane.size(), 3u);
    EXPECT_TRUE(m_pane[0].ends_with(" first") && m_pane[2].ends_with(" third"));
    // A timed entry is the stamp followed by the text, so its length equals a 19-character stamp
    // plus " first"; comparing only the length leaves the actual time free.
    EXPECT_EQ(m_pane[0].size(), std::string("2011-03-07 10:00:00 first").size());

    std::vector<CLineCapture::Line> kept;
    {
        // While a capture exists on this thread, even a batch's line goes into the capture instead
        // of the pane, kept with its timed flag and without the stamp.
        CLineCapture capture;
        CTimedLines lines;
        lines.Add(" held");
        lines.Write();
        kept = capture.Take();
    }
    EXPECT_EQ(m_pane.size(), 3u);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].timed);
    EXPECT_EQ(kept[0].text, " held");
}

TEST_F(LoggerTest, ABatchWritesItsLinesInOneAppendWhenFullWhenTheyWaitedWhenFlushedAndAtItsEnd) {
    const fs::path file = DayFile("03-07-11 Tarnwick Log.txt");
    // A fake steady clock given to the batch, so the test decides exactly when the oldest waiting
    // line reaches kMaxWait.
    auto now = std::chrono::steady_clock::time_point{};
    // Counts lines by line feeds, giving zero while the file does not yet exist.
    const auto lineCount = [&file] {
        const std::string bytes = fs::exists(file) ? test::ReadFileBytes(file) : std::string();
        return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    };
    {
        // While the batch lives, timed lines, untimed lines and CTimedLines output on this thread
        // are held, and reach the file and the pane only when the batch writes.
        CLineBatch batch([&now] { return now; });
        WriteTimedLine(" one");
        WriteUntimedLine("two");
        CTimedLines lines;
        lines.Add(" three");
        lines.Write();
        EXPECT_EQ(lineCount(), 0u);
        EXPECT_TRUE(m_pane.empty()) << "the pane gets the lines with the file";
        batch.Flush();
        const std::string first = test::ReadFileBytes(file);
        EXPECT_EQ(lineCount(), 3u);
        EXPECT_NE(first.find(" one\r\ntwo\r\n"), std::string::npos) << first;
        EXPECT_TRUE(first.ends_with(" three\r\n")) << first;
        EXPECT_EQ(m_pane.size(), 3u);

        // Fills the batch to one short of kMaxLines; the next line makes it full, and it is
        // written in one append.
        for (std::size_t i = 1; i < CLineBatch::kMaxLines; ++i) {
            WriteUntimedLine("many");
        }
        EXPECT_EQ(lineCount(), 3u);
        WriteUntimedLine("many");
        EXPECT_EQ(lineCount(), 3u + CLineBatch::kMaxLines) << "a full batch is written";

        // 'early' opens a new batch at the fake time. 'soon after' comes 1 ms before kMaxWait has
        // passed, so nothing is written, and 'late' arrives exactly at kMaxWait, which writes all
        // three.
        WriteUntimedLine("early");
        now += CLineBatch::kMaxWait - std::chrono::milliseconds(1);
        WriteUntimedLine("soon after");
        EXPECT_EQ(lineCount(), 3u + CLineBatch::kMaxLines);
        now += std::chrono::milliseconds(1);
        WriteUntimedLine("late");
        EXPECT_EQ(lineCount(), 6u + CLineBatch::kMaxLines) << "the first line waited long enough";

        std::vector<CLineCapture::Line> kept;
        {
            CLineCapture capture;
            WriteUntimedLine("captured");
            kept = capture.Take();
        }
        ASSERT_EQ(kept.size(), 1u) << "a capture keeps its lines inside a batch too";
        // Released lines enter the open batch like any other, so 'captured' and 'last' wait there
        // and are written together when the batch ends.
        CLineCapture::Release(kept);
        WriteUntimedLine("last");
        EXPECT_EQ(lineCount(), 6u + CLineBatch::kMaxLines);
    }
    const std::string bytes = test::ReadFileBytes(file);
    EXPECT_TRUE(bytes.ends_with("late\r\ncaptured\r\nlast\r\n")) << "written in order at its end";
    // The pane total is 3 flushed, plus kMaxLines for the full batch, plus 3 after the wait, plus
    // 'captured' and 'last'.
    EXPECT_EQ(m_pane.size(), 8u + CLineBatch::kMaxLines);
}

// "t<thread> line <n>" and CR LF, built by appending (GCC 12 at -O3 warns, wrongly, of an overlap
// in the same text written as a sum).
std::string ThreadLine(int thread, int line) {
    std::string text = "t";
    text += std::to_string(thread);
    text += " line ";
    text += std::to_string(line);
    text += "\r\n";
    return text;
}

// Four threads write 300 lines each through the same logger. The line-feed count shows no line was
// lost, and each thread's last line being present shows that every thread got through.
TEST_F(LoggerTest, ThreadsLoggingAtOnceLoseNoLine) {
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i) {
                m_logger.Write(ThreadLine(t, i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::string file = test::ReadFileBytes(DayFile("03-07-11 Tarnwick Log.txt"));
    EXPECT_TRUE(m_reports.empty()) << m_reports.front().message;
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), kThreads * kLines);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_NE(file.find(ThreadLine(t, kLines - 1)), std::string::npos);
    }
}

// Lines written under a capture wait in it, however deeply captures nest, and lines of other
// threads are not caught; released, they are written in order, the timed ones with the time.
TEST_F(LoggerTest, CapturedLinesWaitUntilReleasedAndOnlyTheirThreadsAreCaught) {
    std::vector<CLineCapture::Line> outer;
    std::vector<CLineCapture::Line> inner;
    {
        CLineCapture capture;
        WriteTimedLine(" first");
        {
            CLineCapture nested;
            WriteUntimedLine("---");
            // This thread has no capture of its own, so its line goes straight to the pane and is
            // the only entry before release.
            std::thread([] { WriteTimedLine(" from another thread"); }).join();
            inner = nested.Take();
        }
        WriteTimedLine(" second");
        outer = capture.Take();
    }
    ASSERT_EQ(m_pane.size(), 1u);
    // Releasing the outer capture first puts its two timed lines ahead of the inner capture's
    // untimed one, so pane order follows the order of release.
    CLineCapture::Release(outer);
    CLineCapture::Release(inner);
    const std::string time = GetTimeAsString();
    std::vector<std::string> texts;
    for (const std::string& entry : m_pane) {
        // A timed entry is longer than the stamp and has the text's leading blank right after it.
        // Only the stamp's first two characters are compared, so a second passing between writing
        // and checking does not matter; "---" is shorter than the stamp and counts as untimed.
        const bool timed = entry.size() > time.size() && entry[time.size()] == ' ' &&
                           entry.compare(0, 2, time, 0, 2) == 0;
        texts.push_back(timed ? entry.substr(time.size()) : entry);
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{" from another thread", " first", " second", "---"}));
}

// Runs a call as a user who owns none of the test's folders: root writes everywhere.
template <typename Call>
auto AsAnotherUser(Call call) {
    // Only the effective user id is switched, which lets root switch back afterwards; a run that
    // is not root keeps its own user, for which the mode bits already apply.
    const bool root = ::geteuid() == 0;
    if (root && ::seteuid(65534) != 0) {
        ADD_FAILURE() << "cannot become nobody";
    }
    auto result = call();
    if (root && ::seteuid(0) != 0) {
        std::abort();  // the rest of the run would not be root any more
    }
    return result;
}

// An installed program's folder is not the user's to write: the log files then go to the user's
// state folder rather than failing on every line.
TEST(LogFolder, GoesBesideTheProgramWhenItCanBeWrittenOtherwiseToTheStateFolder) {
    test::TempDir temp;
    // 0755 lets the other user enter the temporary folder and reach the program folders inside it.
    fs::permissions(temp.path(), fs::perms(0755));
    // XDG_STATE_HOME is pointed into the temporary folder so that the fallback lands in a known
    // place; its old value, or its absence, is restored at the end.
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string savedValue = saved ? saved : "";
    ::setenv("XDG_STATE_HOME", (temp / "state").c_str(), 1);
    const fs::path stateLogs = temp / "state/Tarnwick/logs";

    enum class Logs { None, Writable, ReadOnly, AFile };
    const struct {
        const char* what;
        int folderMode;
        Logs logs;
        // beside holds only when logs beside the program can be used: the program folder is
        // writable and logs does not exist yet, or logs exists and is itself writable. A read-only
        // logs folder or a file named logs sends the choice to the state folder.
        bool beside;
    } cases[] = {
        {"writable program folder", 0777, Logs::None, true},
        {"read-only program folder", 0555, Logs::None, false},
        {"read-only program folder with a writable logs folder", 0555, Logs::Writable, true},
        {"writable program folder with a read-only logs folder", 0777, Logs::ReadOnly, false},
        {"a file named logs", 0777, Logs::AFile, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path program = temp / ("program" + std::to_string(n++));
        fs::create_directory(program);
        if (c.logs == Logs::AFile) {
            test::WriteFileBytes(program / "logs", "");
        } else if (c.logs != Logs::None) {
            fs::create_directory(program / "logs");
            fs::permissions(program / "logs", fs::perms(c.logs == Logs::Writable ? 0777 : 0555));
        }
        // The mode is set after logs is made inside the folder, since a 0555 folder would refuse
        // the creation; it is reset to 0755 after the check so that the temporary folder can be
        // removed.
        fs::permissions(program, fs::perms(c.folderMode));
        const fs::path chosen = AsAnotherUser([&] { return LogFolderFor(program); });
        EXPECT_EQ(chosen, c.beside ? program / "logs" : stateLogs) << c.what;
        fs::permissions(program, fs::perms(0755));
    }
    saved ? ::setenv("XDG_STATE_HOME", savedValue.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
}

TEST(LogFolder, IsTheFolderLogsBesideTheProgram) {
    char self[4096];
    // readlink does not terminate the string, hence the size minus one and the explicit NUL.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    EXPECT_EQ(GetLogFolder(), fs::path(self).parent_path() / "logs");
    // Names put the month, the day and a two-digit year first: 7 March 2011 gives 03-07-11, and 1
    // December 2000 gives 12-01-00.
    EXPECT_EQ(LogFileName({2011, 3, 7, 0, 0, 0}), "03-07-11 Tarnwick Log.txt");
    EXPECT_EQ(LogFileName({2000, 12, 1, 0, 0, 0}), "12-01-00 Tarnwick Log.txt");
}

}  // namespace
}  // namespace tkw
