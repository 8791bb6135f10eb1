/*
 * Checks the texts shown for counts, byte sizes and durations, and how the progress share and the
 * time left come from a ProgressFigures record.
 */
#include <gtest/gtest.h>

#include "engine/ProgressFigures.h"

namespace tkw {
namespace {

using std::chrono::seconds;

TEST(ProgressFigures, TextsAPersonReads) {
    EXPECT_EQ(CountText(0), "0");
    EXPECT_EQ(CountText(999), "999");
    EXPECT_EQ(CountText(79572), "79,572");
    EXPECT_EQ(CountText(1234567), "1,234,567");
    EXPECT_EQ(ByteCountText(1), "1 byte");
    EXPECT_EQ(ByteCountText(1023), "1023 bytes");
    // 12595 / 1024 is about 12.3, shown with one decimal.
    EXPECT_EQ(ByteCountText(12595), "12.3 KB");
    EXPECT_EQ(ByteCountText(1288490189), "1.2 GB");
    EXPECT_EQ(DurationText(seconds(42)), "0:42");
    EXPECT_EQ(DurationText(seconds(725)), "12:05");
    EXPECT_EQ(DurationText(seconds(3725)), "1:02:05");
}

TEST(ProgressFigures, TheShareAndTheTimeLeftFollowBytesElseFiles) {
    // Fields in order: files done, files in all, bytes done, bytes in all, whether the totals are
    // known.
    ProgressFigures figures{1, 4, 250, 1000, false};
    EXPECT_EQ(ProgressPermille(figures), 0) << "not known before the totals are";
    EXPECT_FALSE(EstimateTimeLeft(figures, seconds(10)));
    EXPECT_EQ(ProgressFiguresText(figures, seconds(10)), "1 files so far, 250 bytes, 0:10 elapsed");

    figures.totalsKnown = true;
    EXPECT_EQ(ProgressPermille(figures), 250);
    // The share is known at 2 seconds, but no time left is given yet.
    EXPECT_FALSE(EstimateTimeLeft(figures, seconds(2))) << "too early to tell";
    // 250 of 1000 bytes took 10 seconds, so the other 750 bytes take about 30 more.
    EXPECT_EQ(EstimateTimeLeft(figures, seconds(10)), seconds(30));
    EXPECT_EQ(ProgressFiguresText(figures, seconds(10)),
              "1 of 4 files, 250 bytes of 1000 bytes, 0:10 elapsed, about 0:30 left");

    // With no bytes to count, the share falls back to files: 3 of 4 is 750 permille.
    const ProgressFigures noBytes{3, 4, 0, 0, true};  // empty files: counted by files
    EXPECT_EQ(ProgressPermille(noBytes), 750);
    const ProgressFigures done{4, 4, 1000, 1000, true};
    EXPECT_EQ(ProgressPermille(done), 1000);
    EXPECT_EQ(EstimateTimeLeft(done, seconds(10)), seconds(0));
    const ProgressFigures nothing{0, 0, 0, 0, true};
    EXPECT_EQ(ProgressPermille(nothing), 1000) << "nothing to do is all done";
}

}  // namespace
}  // namespace tkw
