/*
 * Decides whether a file is left out of a backup by five filters, tried in a fixed order and
 * stopping at the first that excludes: creation date and time, size, extension, words in the path,
 * and words in the content of .txt files. Each filter reads its settings from the profile store on
 * every call and turns its raw match into an exclusion through Decide with its own
 * include-or-exclude setting. The date and size filters use a file the caller already opened
 * exclusively; otherwise they open it exclusively themselves, so a file in use is excluded. The
 * size filter can hand the regular file it opened back to the caller. The clock and the
 * creation-time source come from the Environment, which the constructor fills with defaults when
 * they are empty.
 */
#include "engine/BackupFilters.h"

#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "components/utils/FileTimes.h"
#include "components/utils/QuietOpen.h"
#include "components/utils/ReportError.h"
#include "components/utils/StringUtils.h"
#include "components/utils/TextEncoding.h"
#include "components/utils/UniqueFd.h"
#include "engine/ExclusiveOpen.h"
#include "engine/TextRules.h"
#include "shell/logger/Logger.h"
#include "shell/profile/FileTypeList.h"
#include "shell/profile/ProfileKeys.h"
#include "shell/profile/ProfileStore.h"
#include "shell/profile/Stamp.h"

namespace tkw {
namespace fs = std::filesystem;
namespace {

// Stored values of the before/between/after and at-least/at-most/between settings; any other
// stored value falls to the default cases below.
enum Condition { kBefore = 0, kBetween = 1, kAfter = 2 };
enum SizeCondition { kAtLeast = 0, kAtMost = 1, kSizeBetween = 2 };

// "Include only" excludes what does not match; "Exclude" (and any other value) what matches.
bool Decide(std::int32_t sense, bool matches) {
    return sense == profile::kIncludeOnly ? !matches : matches;
}

// Between is strict at both ends: with first 10 and second 20, the value 10 fails and 15 matches.
// An unknown condition matches every value.
bool MatchesCondition(std::int32_t condition, std::time_t value, std::time_t first,
                      std::time_t second) {
    switch (condition) {
        case kBefore:
            return value < first;
        case kBetween:
            return first < value && value < second;
        case kAfter:
            return value > first;
        default:
            return true;
    }
}

std::time_t Seconds(const LocalDateTime& local) {
    // A time that cannot be converted becomes 0, so it compares as earlier than any real date.
    return ToTimeT(local).value_or(0);
}

// With the time check off, only dates count: under After, a file created at 14:30 on the first
// date becomes midnight, equals the first bound, and does not match.
LocalDateTime AtMidnight(LocalDateTime local) {
    local.hour = local.minute = local.second = 0;
    return local;
}

// Moves every compared value onto one date, so only the time of day decides.
LocalDateTime OnDate(LocalDateTime time, const LocalDateTime& date) {
    time.year = date.year;
    time.month = date.month;
    time.day = date.day;
    return time;
}

// Plain substring search. An empty word would match any text, since find of an empty string
// returns 0.
bool ContainsAnyWord(std::string_view text, const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        if (text.find(word) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Size limits in bytes: value × 1024^unit, saturating.
std::int64_t ToBytes(std::int64_t value, std::int32_t unit) {
    // Example: value 5 with unit 2 gives 5 × 1024 × 1024 = 5242880. A unit of 0 or less returns
    // the value unchanged.
    std::int64_t bytes = value;
    for (std::int32_t i = 0; i < unit; ++i) {
        if (__builtin_mul_overflow(bytes, std::int64_t{1024}, &bytes)) {
            return value < 0 ? std::numeric_limits<std::int64_t>::min()
                             : std::numeric_limits<std::int64_t>::max();
        }
    }
    return bytes;
}

// The path by which a file is opened.
const fs::path& Reach(const fs::path& path, const fs::path& access) {
    // An empty access means the path itself can be opened directly.
    return access.empty() ? path : access;
}

}  // namespace

CBackupFilters::CBackupFilters() : CBackupFilters(Environment{}) {}

CBackupFilters::CBackupFilters(Environment environment) : m_environment(std::move(environment)) {
    if (!m_environment.creationTime) {
        // A symbolic link comes with -1, so its time is read through the path instead of a
        // descriptor.
        m_environment.creationTime = [](int fd, const fs::path& path) {
            return fd >= 0 ? GetCreationTime(fd) : GetCreationTime(path);
        };
    }
    if (!m_environment.now) {
        m_environment.now = NowLocal;
    }
}

bool CBackupFilters::IsExcludedByFilters(const fs::path& path, const fs::path& access,
                                         ExclusiveFile* opened) const {
    // The date and size filters may open the file, the type and path-word filters look only at the
    // name, and the content filter opens it read-only.
    return ExcludedByDateAndTime(path, access, opened) || ExcludedBySize(path, access, opened) ||
           ExcludedByFileType(path) || ExcludedByPathWords(path) ||
           ExcludedByContentWords(path, access);
}

std::optional<LocalDateTime> CBackupFilters::CreationTime(const fs::path& path,
                                                          const fs::path& access,
                                                          const ExclusiveFile* opened) const {
    // A file the caller has opened exclusively already is judged as it was opened: opening it
    // again could find it locked meanwhile and pass it for filtered.
    if (opened != nullptr && (opened->fd.Valid() || opened->isLink)) {
        return m_environment.creationTime(opened->isLink ? -1 : opened->fd.Get(),
                                          Reach(path, access));
    }
    // Otherwise each condition opens the file anew, exclusively; a file in use is excluded.
    const auto file = OpenExclusively(Reach(path, access));
    // A file that cannot be opened exclusively has no creation time here, which makes the date
    // filter exclude it.
    if (!file) {
        return std::nullopt;
    }
    return m_environment.creationTime(file->isLink ? -1 : file->fd.Get(), Reach(path, access));
}

bool CBackupFilters::ExcludedByDateAndTime(const fs::path& path, const fs::path& access,
                                           const ExclusiveFile* opened) const {
    const std::int32_t dateOn = GetProfileInt(profile::kDateCheckButton);
    const std::int32_t timeOn = GetProfileInt(profile::kTimeCheckButton);
    // With both checks off, the file is never opened for this filter.
    if (dateOn == 0 && timeOn == 0) {
        return false;
    }
    const LocalDateTime today = m_environment.now();
    const std::int32_t sense = GetProfileInt(profile::kDateTimeIncludeOrExclude);
    // Stays empty when neither setting is exactly 1, and the final test then keeps the file.
    std::optional<bool> matches;  // the result of the last condition evaluated

    if (dateOn == 1) {
        auto created = CreationTime(path, access, opened);
        if (!created) {
            // An unreadable creation time or a file in use excludes the file, whichever sense is
            // set.
            return true;
        }
        if (timeOn == 0) {
            created = AtMidnight(*created);
        }
        const auto first = LocalFromStamp(GetProfileInt(profile::kDateInteger0));
        const auto second = LocalFromStamp(GetProfileInt(profile::kDateInteger1));
        if (!first || !second) {
            return false;  // both dates must be set, even for "Before" and "After"
        }
        matches =
            MatchesCondition(GetProfileInt(profile::kDateBeforeBetweenAfter), Seconds(*created),
                             Seconds(AtMidnight(*first)), Seconds(AtMidnight(*second)));
        // A date that fails skips the time check: Include only excludes the file, Exclude keeps
        // it.
        if (!*matches) {
            return Decide(sense, false);
        }
    }
    if (timeOn == 1) {
        // Read again: without an opened file, this opens the file exclusively a second time.
        const auto created = CreationTime(path, access, opened);
        if (!created) {
            return true;
        }
        const auto first = LocalFromStamp(GetProfileInt(profile::kTimeInteger0));
        const auto second = LocalFromStamp(GetProfileInt(profile::kTimeInteger1));
        if (!first || !second) {
            return false;
        }
        // Example: Between 08:00 and 18:00 matches a file created at 12:00 on any day, since all
        // three times are moved to today.
        matches = MatchesCondition(GetProfileInt(profile::kTimeBeforeBetweenAfter),
                                   Seconds(OnDate(*created, today)), Seconds(OnDate(*first, today)),
                                   Seconds(OnDate(*second, today)));
    }
    // With both checks on, reaching here means the date matched, so the time match alone decides.
    return matches && Decide(sense, *matches);
}

bool CBackupFilters::ExcludedBySize(const fs::path& path, const fs::path& access,
                                    ExclusiveFile* opened) const {
    // A file the caller has opened exclusively already is judged as it was opened.
    if (opened != nullptr && (opened->fd.Valid() || opened->isLink)) {
        // The size comes from the status taken when the caller opened the file.
        return SizeExcludes(opened->status.st_size);
    }
    auto file = OpenExclusively(Reach(path, access));
    if (!file) {
        WriteTimedLine(
            " Cannot get file size of file " + path.native() +
            ".The file might be used by other application ! The file will be skipped ! Error "
            "code " +
            IntToString(file.GetError().code));
        // A file in use or unopenable is logged and excluded.
        return true;
    }
    const bool excluded = SizeExcludes(file->status.st_size);
    // Only a regular file is handed over, and only into an `opened` that held none; a link is
    // dropped with its handle.
    if (opened != nullptr && !file->isLink) {
        // Unlocked as if closed: a second link to the same file, judged meanwhile, is not in use.
        ::flock(file->fd.Get(), LOCK_UN);
        *opened = std::move(*file);
    }
    return excluded;
}

bool CBackupFilters::SizeExcludes(std::int64_t size) const {
    const std::int64_t size0 = ParseLeadingInt64(GetProfileString(profile::kSize0));
    const std::int64_t size1 = ParseLeadingInt64(GetProfileString(profile::kSize1));
    // Sizes come from the leading digits of the stored strings; both zero turns the size filter
    // off.
    if (size0 == 0 && size1 == 0) {
        return false;
    }
    // Absent, the unit is the one the type and size page shows: what the user saw is what applies.
    const std::int32_t unit = GetProfileInt(profile::kSizeUnit);
    // With a unit outside 0 to 3, At least and At most use a limit of 0, while Between compares
    // the raw numbers.
    const bool knownUnit = unit >= 0 && unit <= 3;
    bool matches = true;
    switch (GetProfileInt(profile::kAtLeastAtMostBetween)) {
        case kAtLeast:
            // With an unknown unit the limit is 0, which every non-negative size meets.
            matches = size >= (knownUnit ? ToBytes(size0, unit) : 0);
            break;
        case kAtMost: {
            const std::int64_t limit = knownUnit ? ToBytes(size0, unit) : 0;
            // A limit of 0 turns At most off entirely: the file is kept whatever the sense.
            if (limit == 0) {
                return false;
            }
            matches = size <= limit;
            break;
        }
        case kSizeBetween: {
            const std::int64_t low = knownUnit ? ToBytes(size0, unit) : size0;
            const std::int64_t high = knownUnit ? ToBytes(size1, unit) : size1;
            // Example: sizes 1 and 2 with unit 1 give 1024 and 2048 bytes; a 1500-byte file
            // matches, and so do both bounds.
            matches = low <= size && size <= high;
            break;
        }
        // An unknown condition leaves matches true, so Include only keeps every file and Exclude
        // drops every file.
        default:
            break;
    }
    return Decide(GetProfileInt(profile::kIncludeOrExcludeFileSize), matches);
}

bool CBackupFilters::ExcludedByFileType(const fs::path& path) const {
    const std::vector<std::string> types = ReadFileTypeList();
    if (types.empty()) {
        return false;
    }
    // Compared without regard to ASCII case; a name with no extension matches no listed type.
    const std::string extension = LowerAsciiLetters(FileExtension(path.native()));
    bool matches = false;
    for (const std::string& type : types) {
        matches = matches || (!extension.empty() && LowerAsciiLetters(type) == extension);
    }
    return Decide(GetProfileInt(profile::kIncludeOrExcludeFileType), matches);
}

bool CBackupFilters::ExcludedByPathWords(const fs::path& path) const {
    std::string words = GetProfileString(profile::kAllStringToFindInFileName);
    if (words.empty()) {
        return false;
    }
    std::string text = path.native();
    // Any value other than 1 makes the search case-insensitive, lowering the path and the words
    // alike.
    if (GetProfileInt(profile::kCaseSensitiveFilenames) != 1) {
        text = LowerAsciiLetters(text);
        words = LowerAsciiLetters(words);
    }
    // A word found anywhere in the full path, folder names included, counts as a match.
    return Decide(GetProfileInt(profile::kIncludeOrExcludeFileNames),
                  ContainsAnyWord(text, SplitWords(words)));
}

bool CBackupFilters::ExcludedByContentWords(const fs::path& path, const fs::path& access) const {
    // Any file not ending in .txt, in any case, passes this filter unread.
    if (LowerAsciiLetters(FileExtension(path.native())) != ".txt") {
        return false;
    }
    std::string words = GetProfileString(profile::kAllStringToFindInContent);
    if (words.empty()) {
        return false;
    }
    // Any nonzero setting here means case-sensitive, unlike the file-name setting, which needs
    // exactly 1.
    const bool caseSensitive = GetProfileInt(profile::kCaseSensitiveContent) != 0;
    // Read-only and without following a link: judging a file must never change or lock it.
    UniqueFd fd(OpenQuietlyAt(AT_FDCWD, Reach(path, access).c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        // Other open failures are reported but never exclude the file.
        if (errno != ELOOP) {  // a link is stored as a link: there is no content to judge
            ReportError("Cannot open file " + path.native(), errno);
        }
        return false;
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) {
        ReportError("Cannot get file size of file " + path.native(), errno);
        return false;
    }
    // O_NONBLOCK lets a FIFO found in the file's place open without waiting for a writer, so this
    // check can reject it.
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode) ||
        S_ISBLK(status.st_mode)) {
        return false;  // not a file any more (a FIFO put in its place): storing it fails later
    }
    // An empty file can match no word: Include only excludes it, Exclude keeps it.
    if (status.st_size == 0) {
        return Decide(GetProfileInt(profile::kIncludeOrExcludeContent), false);
    }
    if (!caseSensitive) {
        words = LowerAsciiLetters(words);
    }
    const std::vector<std::string> wordList = SplitWords(words);
    // The longest word sets how many characters each piece carries over.
    std::size_t longest = 0;
    for (const std::string& word : wordList) {
        longest = std::max(longest, word.size());
    }
    // The text is read in pieces, keeping enough of each piece's end that a word spanning two
    // pieces is still found; a large file never has to fit in memory.
    constexpr std::size_t kPiece = 1 << 20;
    std::string buffer(kPiece, '\0');
    std::string text;
    std::uint64_t total = 0;
    bool matches = false;
    // Reading stops at the first match, however much of the file is left.
    while (!matches) {
        const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Reaching the end before the size seen by fstat means the file shrank; it is reported
            // as EIO and kept.
            if (n < 0 || total < static_cast<std::uint64_t>(status.st_size)) {
                ReportError("Cannot read all file " + path.native(), n < 0 ? errno : EIO);
                return false;
            }
            break;
        }
        total += static_cast<std::uint64_t>(n);
        std::string decoded =
            FromWindows1252(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        text += caseSensitive ? decoded : LowerAsciiLetters(decoded);
        matches = ContainsAnyWord(text, wordList);
        // Example: with a longest word of 5 characters, the last 4 are kept, so a word split 4 and
        // 1 across two pieces is still found on the next round.
        const std::size_t keep = longest > 0 ? longest - 1 : 0;
        if (text.size() > keep) {
            text.erase(0, text.size() - keep);
        }
    }
    return Decide(GetProfileInt(profile::kIncludeOrExcludeContent), matches);
}

}  // namespace tkw
