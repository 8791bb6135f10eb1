/*
 * ReportError hands each message to the capture active on the calling thread, or else to the
 * installed handler, or else to standard error. The handler lives in a function-local static
 * guarded by a mutex. Captures form a per-thread chain in which each one remembers the capture it
 * replaced, so they must end in the reverse of the order they began.
 */
#include "components/utils/ReportError.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace tkw {
namespace {

std::mutex& ReporterMutex() {
    static std::mutex mutex;
    return mutex;
}

ErrorReporter& InstalledReporter() {
    static ErrorReporter reporter;
    return reporter;
}

void ReportToStandardError(const std::string& message, int errorCode) {
    const std::string line = FormatErrorReport(message, errorCode) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

thread_local CReportCapture* t_capture = nullptr;

}  // namespace

CReportCapture::CReportCapture() : m_outer(std::exchange(t_capture, this)) {}

CReportCapture::~CReportCapture() {
    t_capture = m_outer;
}

// While another capture is active on this thread, released reports are kept by that capture
// instead of being raised.
void CReportCapture::Release(const std::vector<Report>& reports) {
    for (const Report& report : reports) {
        ReportError(report.message, report.errorCode);
    }
}

void ReportError(std::string_view message, int errorCode) {
    if (t_capture != nullptr) {
        t_capture->m_reports.push_back({std::string(message), errorCode});
        return;
    }
    ErrorReporter reporter;
    {
        std::lock_guard lock(ReporterMutex());
        reporter = InstalledReporter();
    }
    // Called outside the lock: a GUI handler may wait for the user.
    if (reporter) {
        reporter(std::string(message), errorCode);
    } else {
        ReportToStandardError(std::string(message), errorCode);
    }
}

ErrorReporter SetErrorReporter(ErrorReporter reporter) {
    std::lock_guard lock(ReporterMutex());
    return std::exchange(InstalledReporter(), std::move(reporter));
}

std::string SystemErrorText(int errorCode) {
    // The text is copied into the returned string before buffer goes out of scope.
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in `buffer`.
    return ::strerror_r(errorCode, buffer, sizeof buffer);
}

std::string FormatErrorReport(std::string_view message, int errorCode) {
    std::string line(message);
    // With errorCode 0 the message comes back unchanged.
    if (errorCode != 0) {
        line += " (" + SystemErrorText(errorCode) + ", error " + std::to_string(errorCode) + ")";
    }
    return line;
}

}  // namespace tkw
