#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tkw {

// Tells the user about a failure they must see: `message` is the program's fixed text, `errorCode`
// the system's error number (errno), 0 when there is none. Returns, and the caller goes on.
// The GUI shows a message box, the command-line tool prints to standard error; until a front end
// installs its own handler the text goes to standard error.
void ReportError(std::string_view message, int errorCode);

using ErrorReporter = std::function<void(const std::string& message, int errorCode)>;

// Installs the handler ReportError calls and returns the previous one. Passing an empty function
// restores the standard-error handler. Safe to call from any thread.
ErrorReporter SetErrorReporter(ErrorReporter reporter);

// Keeps the reports made on this thread while it lives, instead of raising them: work done ahead
// of its turn (on a worker) raises them at its turn, in order, and not at all when it is dropped.
class CReportCapture {
public:
    struct Report {
        std::string message;
        int errorCode;
    };

    CReportCapture();
    ~CReportCapture();
    CReportCapture(const CReportCapture&) = delete;
    CReportCapture& operator=(const CReportCapture&) = delete;

    // The reports kept so far; the capture goes on with none.
    std::vector<Report> Take() { return std::exchange(m_reports, {}); }
    // Raises reports taken from a capture, in order.
    static void Release(const std::vector<Report>& reports);

private:
    friend void ReportError(std::string_view message, int errorCode);
    CReportCapture* m_outer;
    std::vector<Report> m_reports;
};

// The system's description of an error number, e.g. "No such file or directory".
std::string SystemErrorText(int errorCode);

// The one-line form used on standard error: "message (system text, error N)".
std::string FormatErrorReport(std::string_view message, int errorCode);

}  // namespace tkw
