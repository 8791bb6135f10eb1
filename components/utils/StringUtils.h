#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tkw {

// The platform's path separator ('/' here).
inline constexpr char kPathSeparator = '/';

// Makes the path end in exactly one separator (an empty path becomes "/"); changes it in place and
// returns it so that calls can be chained.
std::string& ENSURE_SLASH(std::string& path);

// The text between double quotation marks, as every per-file log line writes paths.
std::string INTRE_GHILIMELE(std::string_view text);

// The text with control characters written out, so that a name holding a line break or a terminal
// control cannot split or forge a line: a backslash as \\, a tab as \t, a line feed as \n, and
// every other byte below 0x20 or 0x7F as \xHH. Other bytes stay as they are.
std::string EscapeControlCharacters(std::string_view text);

std::string IntToString(std::int32_t value);
std::string UintToString(std::uint32_t value);
std::string Int64ToString(std::int64_t value);

}  // namespace tkw
