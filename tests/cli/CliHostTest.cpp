// The tool's progress line: drawn in place on a terminal, a few times a second at most, cleared
// before other output and at the end; into a pipe, nothing.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/CliHost.h"
#include "components/utils/ReportError.h"

namespace tkw {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// What the host writes, as text.
class Capture {
public:
    // open_memstream makes a stream that writes into a buffer it grows itself, and it reports that
    // buffer through m_buffer and m_size.
    Capture() : m_file(::open_memstream(&m_buffer, &m_size)) {}
    // fclose comes first because the stream may still update the buffer until it is closed. free
    // then releases the memory the stream allocated.
    ~Capture() {
        std::fclose(m_file);
        std::free(m_buffer);
    }
    std::FILE* File() const { return m_file; }
    // Flushing first makes m_buffer and m_size hold everything written so far.
    std::string Text() {
        std::fflush(m_file);
        return std::string(m_buffer, m_size);
    }

private:
    // These are declared before m_file, so they get their initial values before open_memstream in
    // the constructor writes into them. In the other order, the defaults would overwrite what
    // open_memstream set.
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_file;
};

constexpr std::uint64_t kMiB = 1024 * 1024;
// By the drawn text, these figures read as 10 of 40 files and 1 MiB of 4 MiB, shown as 1.0 MB of
// 4.0 MB.
const ProgressFigures kQuarter{10, 40, 1 * kMiB, 4 * kMiB, true};
const ProgressFigures kHalf{20, 40, 2 * kMiB, 4 * kMiB, true};

// Trace: the first drawing comes 2 s after opening. 100 ms later the path and new figures are only
// kept. 250 ms after that drawing they are drawn together. 2.25 s shows as 0:02, and closing
// clears the line.
TEST(CliProgressLine, OnATerminalTheLineIsRewrittenAtMostFiveTimesASecondAndClearedAtTheEnd) {
    Capture out;
    Time now = Time() + 100s;
    // The clock lambda reads now by reference, so each now += moves the host's time.
    CCliHost host(out.File(), true, [&] { return now; });
    host.OpenProgress("Running backup ...", IEngineHost::kProgressBackup);
    now += 2s;
    host.SetProgressFigures(kQuarter);
    now += 100ms;
    host.SetProgressLine("/src/late.txt");  // too soon: kept for the next drawing
    host.SetProgressFigures(kHalf);
    now += 150ms;
    host.SetProgressFigures(kHalf);
    host.CloseProgress();

    // A carriage return, then the erase-to-end-of-line control sequence. Every drawing starts with
    // it, and closing the progress ends with it.
    const std::string clear = "\r\033[K";
    EXPECT_EQ(out.Text(), clear + "10 of 40 files, 1.0 MB of 4.0 MB, 0:02 elapsed" + clear +
                              "20 of 40 files, 2.0 MB of 4.0 MB, 0:02 elapsed  /src/late.txt" +
                              clear);
}

// Makes standard output a terminal for the life of the scope.
class OutputOnATerminal {
public:
    // stdout is flushed before each swap, so buffered text goes to the descriptor it was written
    // for. The saved duplicate is put back in the destructor. If openpty fails, stdout is left as
    // it was and the isatty assertion catches that.
    OutputOnATerminal() {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) == 0) {
            ::dup2(m_slave, STDOUT_FILENO);
        }
    }
    ~OutputOnATerminal() {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        for (const int fd : {m_saved, m_master, m_slave}) {
            ::close(fd);
        }
    }

private:
    int m_saved = -1, m_master = -1, m_slave = -1;
};

TEST(CliProgressLine, ALogLineOnTheSameTerminalGoesAboveTheLineWhichShowsTheLatestItem) {
    OutputOnATerminal terminal;
    ASSERT_EQ(::isatty(STDOUT_FILENO), 1);
    Capture out;
    // Log entries go into the same captured stream as the host's drawing, so their order against
    // the line can be checked. The previous sink is restored once the host is gone.
    const LogSink previous = SetLogSink(
        [&out](const std::string& entry) { std::fprintf(out.File(), "%s\n", entry.c_str()); });
    Time now = Time() + 100s;
    {
        CCliHost host(out.File(), true, [&] { return now; });
        host.OpenProgress("Running backup ...", IEngineHost::kProgressBackup);
        now += 1s;
        host.SetProgressLine("/src/a");
        // The sink as the logger calls it.
        const LogSink logged = SetLogSink({});
        // SetLogSink returns the sink it replaces. Swapping in an empty one and putting it back
        // therefore yields the sink in place since the progress opened.
        SetLogSink(logged);
        logged("Succeeded--File a");
        // The redraw after the next log entry shows /src/b, the latest item, even though this call
        // alone was too soon to draw it.
        host.SetProgressLine("/src/b");  // too soon to draw by itself
        logged("Succeeded--File b");
        host.CloseProgress();
    }
    SetLogSink(previous);

    const std::string clear = "\r\033[K";
    EXPECT_EQ(out.Text(), clear + "/src/a" + clear + "Succeeded--File a\n" + clear + "/src/a" +
                              clear + "Succeeded--File b\n" + clear + "/src/b" + clear);
}

TEST(CliProgressLine, AReportGoesAboveTheLineWhichIsDrawnAgain) {
    Capture out;
    // Reports are written into the captured stream too, so their place between the drawings shows
    // in the text.
    const ErrorReporter previous = SetErrorReporter([&out](const std::string& message, int) {
        std::fprintf(out.File(), "%s\n", message.c_str());
    });
    Time now = Time() + 100s;
    {
        CCliHost host(out.File(), true, [&] { return now; });
        host.OpenProgress("Running backup ...", IEngineHost::kProgressBackup);
        now += 1s;
        host.SetProgressLine("/src/a");
        ReportError("Cannot open file!", 0);
        host.CloseProgress();
        ReportError("after", 0);  // as before the progress opened
    }
    SetErrorReporter(previous);

    const std::string clear = "\r\033[K";
    // After CloseProgress the report "after" is written with no clear before it. The clear just
    // before it is the one closing wrote.
    EXPECT_EQ(out.Text(), clear + "/src/a" + clear + "Cannot open file!\n" + clear + "/src/a" +
                              clear + "after\n");
}

TEST(CliProgressLine, IntoAPipeNothingIsWritten) {
    Capture out;
    Time now = Time() + 100s;
    // false makes the host treat its output as a pipe. Ten steps a second apart, each late enough
    // to draw on a terminal, still write nothing, not even the closing clear.
    CCliHost host(out.File(), false, [&] { return now; });
    host.OpenProgress("Running restore ...", IEngineHost::kProgressModal);
    for (int step = 0; step < 10; ++step) {
        now += 1s;
        host.SetProgressLine("/src/file");
        host.SetProgressFigures(kQuarter);
    }
    host.CloseProgress();
    EXPECT_EQ(out.Text(), "");
}

TEST(CliProgressLine, TheFiguresStayWholeAndTheItemTakesWhatIsLeft) {
    const std::string figures = "1 of 2 files, 5 bytes of 9 bytes, 0:01 elapsed";  // 46 wide
    struct Case {
        std::optional<std::string> figures;
        std::string item;
        std::size_t width;
        std::string line;
    } cases[] = {
        {std::nullopt, "/a/very/long/path", 11, "/a/v...path"},
        {figures, "", 80, figures},
        {figures, "/a/very/long/path", 80, figures + "  /a/very/long/path"},
        {figures, "/a/very/long/path", 59, figures + "  /a/v...path"},
        {figures, "/a/very/long/path", 50, figures},  // no room for a useful item
        {figures, "/a", 40, figures.substr(0, 19) + "..." + figures.substr(28)},
    };
    for (const Case& c : cases) {
        // Trace of the width-59 case: the figures take 46 and the two spaces 2, leaving 11 for the
        // 17-character path. That gives the first 4 characters, "..." and the last 4. At width 40
        // with no room for the item, the figures keep 19 + 3 + 18 characters.
        EXPECT_EQ(ProgressLineText(c.figures, c.item, c.width), c.line) << c.width;
        EXPECT_LE(ProgressLineText(c.figures, c.item, c.width).size(), c.width);
    }
}

}  // namespace
}  // namespace tkw
