/*
 * Helpers that shape paths and text for output: trimming a path to one trailing separator,
 * quoting, number formatting and two escapers. EscapeField escapes the backslash too, so its
 * output can be read back. EscapeControlCharacters leaves backslashes alone, so a \n in its output
 * may be either an escape or literal text.
 */
#include "components/utils/StringUtils.h"

namespace tkw {

std::string& ENSURE_SLASH(std::string& path) {
    // Extra separators at the end are dropped first, so "a//" becomes "a/" and "//" becomes "/";
    // after that, "a" gains one and becomes "a/".
    while (path.size() > 1 && path.back() == kPathSeparator &&
           path[path.size() - 2] == kPathSeparator) {
        path.pop_back();
    }
    if (path.empty() || path.back() != kPathSeparator) {
        path.push_back(kPathSeparator);
    }
    return path;
}

std::string INTRE_GHILIMELE(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

std::string IntToString(std::int32_t value) {
    return std::to_string(value);
}

std::string UintToString(std::uint32_t value) {
    return std::to_string(value);
}

std::string Int64ToString(std::int64_t value) {
    return std::to_string(value);
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHexEscape(std::string& text, unsigned char byte) {
    // High nibble, then low nibble: byte 0x1B gives \x1B.
    text += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
}

}  // namespace

std::string EscapeField(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // The unsigned value keeps bytes from 0x80 up, such as those of UTF-8, out of the
        // below-0x20 test, which a negative signed char would pass.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendHexEscape(escaped, byte);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string EscapeControlCharacters(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            AppendHexEscape(escaped, byte);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace tkw
