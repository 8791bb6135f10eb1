#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "components/utils/ReportError.h"
#include "engine/HeadlessHost.h"
#include "shell/logger/Logger.h"

namespace tkw {

// The engine host of the command-line tool: no prompts (the runs take their choices from the
// command line), messages and the status on the terminal, the progress line on standard error
// when that is a terminal, and Cancel by SIGINT or SIGTERM.
//
// The progress line holds the run's figures and its current item, rewritten in place a few times
// a second at most; it is cleared before anything else is written to the terminal (messages, the
// status, log lines) and when the progress closes. Into a pipe or a file nothing of it is written.
class CCliHost : public CHeadlessHost {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The line is redrawn at most this often.
    static constexpr std::chrono::milliseconds kRedrawEvery{200};

    // On standard error, drawn when that is a terminal.
    CCliHost();
    // On `out`, drawn when `terminal`; the time is told by `clock`. For tests.
    CCliHost(std::FILE* out, bool terminal, Clock clock);
    ~CCliHost() override;
    CCliHost(const CCliHost&) = delete;
    CCliHost& operator=(const CCliHost&) = delete;

    // Makes the first SIGINT or SIGTERM cancel the run at its next file; a second one ends the
    // program at once.
    static void InstallCancelSignals();
    static bool CancelRequested();

    void OpenProgress(std::string_view title, int flags) override;
    void CloseProgress() override;
    bool HasUserCancelled() override { return CancelRequested(); }
    bool ShowsLoadedItems() const override { return false; }
    void SetProgressLine(std::string_view text) override;
    void SetProgressFigures(const ProgressFigures& figures) override;
    Answer ShowMessage(std::string_view text, Icon icon, Buttons buttons) override;
    void ShowStatus(std::string_view caption, std::string_view text) override;

    // The line: what it shows and whether it stands on the terminal now. Shared with the log
    // sink, which draws it again below each log line, and may outlive the host by a line in
    // flight on another thread.
    struct TerminalLine {
        std::mutex mutex;
        std::FILE* out = nullptr;
        Clock clock;
        // All below under `mutex`.
        bool shown = false;
        std::string item;
        std::optional<ProgressFigures> figures;
        std::chrono::steady_clock::time_point opened{};
        void Clear();
        void Draw();  // the latest item and figures, as they stand now
    };

private:
    void RedrawIfDue();
    void ClearLine();
    void CatchLogLines();
    void ReleaseLogLines();
    // Reports (to standard error) clear the line first and draw it again below them.
    void CatchReports();
    void ReleaseReports();

    bool m_terminal;
    std::shared_ptr<TerminalLine> m_line;
    // Written by the run's thread alone.
    std::optional<std::chrono::steady_clock::time_point> m_lastDrawn;
    bool m_catchingLogLines = false;
    LogSink m_logSink;  // the sink log lines went to before the progress opened
    bool m_catchingReports = false;
    ErrorReporter m_reporter;  // the reporter installed before the progress opened
};

// Shortens a text to `width` characters by replacing its middle with "...".
std::string ElideMiddle(std::string_view text, std::size_t width);

// The progress line for a terminal `width` characters wide: the figures whole when they fit, and
// the current item shortened to the rest.
std::string ProgressLineText(const std::optional<std::string>& figures, std::string_view item,
                             std::size_t width);

}  // namespace tkw
