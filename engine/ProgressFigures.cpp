/*
 * Turns a run's file and byte counts into what a progress display shows: a share in thousandths,
 * an estimated time left, and one line of text. Measure picks bytes when the total holds any, else
 * files, and caps done at total; ProgressPermille and EstimateTimeLeft both work from that pair,
 * and ProgressFiguresText joins the count, byte and duration texts, adding the estimate only when
 * one can be given.
 */
#include "engine/ProgressFigures.h"

#include <algorithm>
#include <cstdio>

namespace tkw {
namespace {

// The part of the work the figures measure: bytes when the run has any, else files.
std::pair<std::uint64_t, std::uint64_t> Measure(const ProgressFigures& figures) {
    if (figures.bytesTotal > 0) {
        // Capped so done never exceeds total: 1,500 of 1,000 bytes reads as 1,000 of 1,000.
        return {std::min(figures.bytesDone, figures.bytesTotal), figures.bytesTotal};
    }
    return {std::min(figures.filesDone, figures.filesTotal), figures.filesTotal};
}

}  // namespace

int ProgressPermille(const ProgressFigures& figures) {
    if (!figures.totalsKnown) {
        return 0;
    }
    const auto [done, total] = Measure(figures);
    // Known totals of 0 mean nothing to do, which counts as complete. With 300 of 1,200 bytes done
    // the result below is 250.
    if (total == 0 || done >= total) {
        return 1000;
    }
    // In floating point: byte counts times 1000 may not fit 64 bits.
    return static_cast<int>(static_cast<double>(done) * 1000.0 / static_cast<double>(total));
}

std::optional<std::chrono::seconds> EstimateTimeLeft(const ProgressFigures& figures,
                                                     std::chrono::steady_clock::duration elapsed) {
    if (!figures.totalsKnown || elapsed < kEstimateAfter) {
        return std::nullopt;
    }
    const auto [done, total] = Measure(figures);
    if (done == 0) {
        return std::nullopt;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // The rate so far carried over the rest: 30 seconds for 250 of 1,000 bytes gives 30 × 750 /
    // 250 = 90 seconds; adding 0.5 rounds to the nearest second.
    const double left = seconds * static_cast<double>(total - done) / static_cast<double>(done);
    return std::chrono::seconds(static_cast<std::int64_t>(left + 0.5));
}

std::string DurationText(std::chrono::seconds duration) {
    // A negative duration is shown as 0:00.
    const std::int64_t total = std::max<std::int64_t>(duration.count(), 0);
    char text[48];
    // 3,725 seconds gives "1:02:05"; below an hour the minutes are not wrapped, so 3,599 gives
    // "59:59".
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                      static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(total / 60),
                      static_cast<long long>(total % 60));
    }
    return text;
}

std::string ByteCountText(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Divided until under 1024 or at the last unit: 12,900,000 bytes is 12,597.7 KB, then 12.3 MB.
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string CountText(std::uint64_t count) {
    // Built forwards: inserting into the digits trips a false -Wrestrict of GCC 12 at -O2.
    const std::string digits = std::to_string(count);
    std::string text;
    text.reserve(digits.size() + digits.size() / 3);
    for (std::size_t at = 0; at < digits.size(); ++at) {
        // A comma goes before each digit that has a multiple of three digits left: "79572" gets
        // one before the '5', giving "79,572".
        if (at > 0 && (digits.size() - at) % 3 == 0) {
            text.push_back(',');
        }
        text.push_back(digits[at]);
    }
    return text;
}

std::string ProgressFiguresText(const ProgressFigures& figures,
                                std::chrono::steady_clock::duration elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    // Without totals there is no "of" and no estimate.
    if (!figures.totalsKnown) {
        return CountText(figures.filesDone) + " files so far, " + ByteCountText(figures.bytesDone) +
               ", " + DurationText(seconds) + " elapsed";
    }
    std::string text = CountText(figures.filesDone) + " of " + CountText(figures.filesTotal) +
                       " files, " + ByteCountText(figures.bytesDone) + " of " +
                       ByteCountText(figures.bytesTotal) + ", " + DurationText(seconds) +
                       " elapsed";
    if (const auto left = EstimateTimeLeft(figures, elapsed)) {
        text += ", about " + DurationText(*left) + " left";
    }
    return text;
}

}  // namespace tkw
