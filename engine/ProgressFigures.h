#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tkw {

// How far a run is, in the units a person reads: files and bytes done and to do. A backup knows
// its totals only once its walk has counted them; until then the totals are the counts so far.
struct ProgressFigures {
    std::uint64_t filesDone = 0;
    std::uint64_t filesTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    bool totalsKnown = false;
};

// The time left is guessed only after this long: the first seconds say little about the rest.
inline constexpr std::chrono::seconds kEstimateAfter{3};

// The share done, in thousandths: by bytes when there are any to do, else by files; 0 while the
// totals are not known, 1000 once everything is done.
int ProgressPermille(const ProgressFigures& figures);

// The time left at the rate so far, or nothing while it cannot be told (totals not known, too
// early, nothing done yet).
std::optional<std::chrono::seconds> EstimateTimeLeft(const ProgressFigures& figures,
                                                     std::chrono::steady_clock::duration elapsed);

// "1,204 of 79,572 files, 12.3 MB of 1.2 GB, 0:42 elapsed, about 3:10 left"; while the totals are
// not known, "1,204 files so far, 12.3 MB, 0:42 elapsed".
std::string ProgressFiguresText(const ProgressFigures& figures,
                                std::chrono::steady_clock::duration elapsed);

// 0:42, 12:05, 1:02:05.
std::string DurationText(std::chrono::seconds duration);
// 512 bytes, 12.3 KB, 1.2 GB (powers of 1024).
std::string ByteCountText(std::uint64_t bytes);
// 79,572.
std::string CountText(std::uint64_t count);

}  // namespace tkw
