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

// A name as one field of a line of the tool's output: a backslash as \\, a tab as \t, a line feed
// as \n and every other byte below 0x20 or 0x7F as \xHH, so that a name can split neither the
// line nor its fields, and the bytes can be told back. Other bytes stay as they are.
std::string EscapeField(std::string_view text);

// A log line's text with what could split the line or drive a terminal written out: a line feed
// as \n, a carriage return as \r, every other byte below 0x20 (but the tab) or 0x7F as \xHH.
// Everything else, backslashes included, stays as it is, so lines of ordinary names do not change.
std::string EscapeControlCharacters(std::string_view text);

std::string IntToString(std::int32_t value);
std::string UintToString(std::uint32_t value);
std::string Int64ToString(std::int64_t value);

}  // namespace tkw
