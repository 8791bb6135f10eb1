#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "components/utils/ReportError.h"

namespace tkw {
namespace {

// Reports made during work done ahead (on a worker) are raised at the work's turn, in order, and
// never when the work is dropped.
TEST(ReportCapture, ReportsWaitForTheirTurnAndDropWithTheirWork) {
    std::vector<std::string> raised;
    const ErrorReporter previous =
        SetErrorReporter([&raised](const std::string& message, int code) {
            raised.push_back(message + "/" + std::to_string(code));
        });
    std::vector<CReportCapture::Report> first, dropped;
    std::thread worker([&] {
        {
            CReportCapture capture;
            ReportError("first file", 5);
            ReportError("first file again", 0);
            first = capture.Take();
        }
        CReportCapture capture;
        ReportError("dropped file", 13);
        dropped = capture.Take();
    });
    worker.join();
    EXPECT_TRUE(raised.empty()) << "nothing is raised on the worker";
    CReportCapture::Release(first);
    EXPECT_EQ(raised, (std::vector<std::string>{"first file/5", "first file again/0"}));
    ReportError("outside a capture", 2);
    EXPECT_EQ(raised.back(), "outside a capture/2");
    EXPECT_EQ(raised.size(), 3u);
    SetErrorReporter(previous);
}

}  // namespace
}  // namespace tkw
