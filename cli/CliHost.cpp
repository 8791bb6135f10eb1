/*
 * Implements the command-line engine host. Messages and the status go to the terminal, and a
 * single progress line is redrawn in place on the chosen stream. SIGINT or SIGTERM sets a flag
 * that the engine polls as Cancel. The line's state lives in a TerminalLine guarded by its mutex
 * and shared with the log sink and error reporter that OpenProgress installs on a terminal. Each
 * of these clears the line, writes its own output and draws the line again. CloseProgress, also
 * run by the destructor, clears the line and puts back the sink and reporter that were there
 * before.
 */
#include "cli/CliHost.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace tkw {
namespace {

// Written from the signal handler, so it is a volatile sig_atomic_t. Nothing here resets it, so
// one cancel holds for every later run in the process.
volatile std::sig_atomic_t g_cancelRequested = 0;

void OnCancelSignal(int signal) {
    // A second signal restores the default action and raises the signal again, which ends the
    // program at once.
    if (g_cancelRequested != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_cancelRequested = 1;
}

std::size_t TerminalWidth(std::FILE* out) {
    winsize size{};
    const int fd = ::fileno(out);
    // Falls back to 80 columns when the stream has no descriptor, is not a terminal, or reports a
    // width of 0.
    return fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

}  // namespace

CCliHost::CCliHost()
    : CCliHost(stderr, ::isatty(STDERR_FILENO) != 0, &std::chrono::steady_clock::now) {}

CCliHost::CCliHost(std::FILE* out, bool terminal, Clock clock)
    : m_terminal(terminal), m_line(std::make_shared<TerminalLine>()) {
    m_line->out = out;
    m_line->clock = std::move(clock);
}

CCliHost::~CCliHost() {
    CloseProgress();
}

void CCliHost::InstallCancelSignals() {
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the signal resume instead of failing with
    // EINTR; the run notices the cancel at its next CancelRequested check.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool CCliHost::CancelRequested() {
    return g_cancelRequested != 0;
}

std::string ElideMiddle(std::string_view text, std::size_t width) {
    if (text.size() <= width) {
        return std::string(text);
    }
    // A width of 3 or less leaves room for dots only, and a width of 0 gives an empty string.
    if (width <= 3) {
        return std::string(width, '.');
    }
    // The front gets the odd character. For example, "abcdefghij" at width 8 keeps 5 characters, 3
    // in front and 2 behind, giving "abc...ij".
    const std::size_t keep = width - 3;
    return std::string(text.substr(0, keep - keep / 2)) + "..." +
           std::string(text.substr(text.size() - keep / 2));
}

std::string ProgressLineText(const std::optional<std::string>& figures, std::string_view item,
                             std::size_t width) {
    if (!figures) {
        return ElideMiddle(item, width);
    }
    static constexpr std::string_view kGap = "  ";
    // Without an item, or when the figures, the gap and a 3-character ellipsis would not fit, the
    // figures are shown alone and shortened if need be. For example, 20 characters of figures at
    // width 79 leave 57 characters for the item.
    if (item.empty() || figures->size() + kGap.size() + 3 >= width) {
        return ElideMiddle(*figures, width);
    }
    return *figures + std::string(kGap) + ElideMiddle(item, width - figures->size() - kGap.size());
}

void CCliHost::TerminalLine::Clear() {
    if (shown) {
        // The carriage return and the erase-to-end-of-line sequence remove the line without moving
        // to a new one.
        std::fputs("\r\033[K", out);
        std::fflush(out);
        shown = false;
    }
}

void CCliHost::TerminalLine::Draw() {
    std::optional<std::string> figuresText;
    if (figures) {
        // The elapsed time given to the figures counts from OpenProgress.
        figuresText = ProgressFiguresText(*figures, clock() - opened);
    }
    // Keeps the last column free so the text does not wrap onto a second line.
    const std::string text = ProgressLineText(figuresText, item, TerminalWidth(out) - 1);
    std::fprintf(out, "\r\033[K%s", text.c_str());
    std::fflush(out);
    shown = true;
}

void CCliHost::ClearLine() {
    std::lock_guard lock(m_line->mutex);
    m_line->Clear();
}

void CCliHost::CatchLogLines() {
    // Log lines go to standard output; on the same terminal the progress line would run into
    // them, so it is cleared first and drawn again below the line.
    if (m_catchingLogLines || ::isatty(STDOUT_FILENO) == 0) {
        return;
    }
    // SetLogSink returns the sink it replaces. The new sink reaches that sink through this shared
    // slot, filled right after the call, so log lines still go where they went before, for example
    // to the printer installed by PrintLogLines.
    auto previous = std::make_shared<LogSink>();
    m_logSink = SetLogSink([line = m_line, previous](const std::string& entry) {
        std::lock_guard lock(line->mutex);
        const bool shown = line->shown;
        line->Clear();
        if (*previous) {
            (*previous)(entry);
        }
        // Only a line that was on screen is drawn again, after standard output is flushed so the
        // log line lands above it.
        if (shown) {
            std::fflush(stdout);
            line->Draw();
        }
    });
    *previous = m_logSink;
    m_catchingLogLines = true;
}

void CCliHost::ReleaseLogLines() {
    if (m_catchingLogLines) {
        // Puts back the sink that was in place before CatchLogLines.
        SetLogSink(std::move(m_logSink));
        m_logSink = {};
        m_catchingLogLines = false;
    }
}

void CCliHost::CatchReports() {
    if (m_catchingReports) {
        return;
    }
    // Reports go to standard error, the progress line's own terminal: the same care.
    auto previousReporter = std::make_shared<ErrorReporter>();
    *previousReporter = SetErrorReporter(
        [line = m_line, previousReporter](const std::string& message, int errorCode) {
            std::lock_guard lock(line->mutex);
            const bool shown = line->shown;
            line->Clear();
            if (*previousReporter) {
                (*previousReporter)(message, errorCode);
            } else {
                std::fprintf(line->out, "%s\n", FormatErrorReport(message, errorCode).c_str());
            }
            if (shown) {
                std::fflush(line->out);
                line->Draw();
            }
        });
    // A copy is kept so that ReleaseReports can restore the earlier reporter; without an earlier
    // one, reports are formatted and written to the line's stream.
    m_reporter = *previousReporter;
    m_catchingReports = true;
}

void CCliHost::ReleaseReports() {
    if (m_catchingReports) {
        SetErrorReporter(std::move(m_reporter));
        m_reporter = {};
        m_catchingReports = false;
    }
}

void CCliHost::OpenProgress(std::string_view, int) {
    {
        std::lock_guard lock(m_line->mutex);
        m_line->Clear();
        m_line->item.clear();
        m_line->figures.reset();
        // Each progress starts with an empty item and no figures. The elapsed time counts from
        // here, and clearing m_lastDrawn makes the next update draw at once.
        m_line->opened = m_line->clock();
    }
    m_lastDrawn.reset();
    if (m_terminal) {
        // Log lines and reports are caught only when the line is actually drawn.
        CatchLogLines();
        CatchReports();
    }
}

void CCliHost::CloseProgress() {
    ClearLine();
    ReleaseLogLines();
    ReleaseReports();
}

void CCliHost::RedrawIfDue() {
    // Under the line's lock, taken by the caller.
    const auto now = m_line->clock();
    // Updates closer than kRedrawEvery to the last draw only store their values. With updates at
    // 0, 50 and 210 ms, the line is drawn at 0 and at 210 ms, each time showing the latest values.
    if (m_lastDrawn && now - *m_lastDrawn < kRedrawEvery) {
        return;
    }
    m_lastDrawn = now;
    m_line->Draw();
}

void CCliHost::SetProgressLine(std::string_view text) {
    if (m_terminal) {
        std::lock_guard lock(m_line->mutex);
        m_line->item.assign(text);
        RedrawIfDue();
    }
}

void CCliHost::SetProgressFigures(const ProgressFigures& figures) {
    if (m_terminal) {
        std::lock_guard lock(m_line->mutex);
        m_line->figures = figures;
        RedrawIfDue();
    }
}

IEngineHost::Answer CCliHost::ShowMessage(std::string_view text, Icon, Buttons buttons) {
    // The line is cleared first, so the message starts on a line of its own.
    ClearLine();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    // Nobody is asked: a question is answered the cautious way.
    switch (buttons) {
        case Buttons::OkCancel:
        case Buttons::RetryCancel:
        case Buttons::YesNoCancel:
            return Answer::Cancel;
        case Buttons::YesNo:
            return Answer::No;
        case Buttons::AbortRetryIgnore:
            return Answer::Abort;
        case Buttons::Ok:
            return Answer::Ok;
    }
    // Reached only for a value outside the listed buttons.
    return Answer::Ok;
}

void CCliHost::ShowStatus(std::string_view caption, std::string_view text) {
    // Closing the progress also releases the caught log lines and reports before the status is
    // printed to standard output.
    CloseProgress();
    std::printf("%.*s\n%.*s\n", static_cast<int>(caption.size()), caption.data(),
                static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
}

}  // namespace tkw
