/*
 * Answers version queries from constants compiled in from the build, never from the program file's
 * contents. Open only checks that the given path names a regular file, and its result gates
 * QueryStringValue alone. The numeric parts ignore it, so ProgramNameAndVersion works without
 * opening anything.
 */
#include "components/utils/FileVersionInfo.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "BuildInfo.h"

namespace tkw {

bool CFileVersionInfo::Open(const std::filesystem::path& programFile) {
    std::error_code error;
    // An empty path is refused without touching the filesystem; is_regular_file reports failures
    // through `error` instead of throwing.
    m_open = !programFile.empty() && std::filesystem::is_regular_file(programFile, error);
    if (!m_open) {
        // When is_regular_file simply returned false, or the path was empty, there is no error
        // code, so ENOENT is reported.
        errno = error ? error.value() : ENOENT;
    }
    return m_open;
}

bool CFileVersionInfo::QueryStringValue(int number, std::string& value) const {
    if (!m_open) {
        return false;
    }
    const std::string company = buildinfo::kCompanyName;
    const std::string product = buildinfo::kProductName;
    switch (number) {
        case kCompanyName:
            value = company;
            return true;
        case kFileDescription:
            value = product + " backup";
            return true;
        case kFileVersion:
        case kProductVersion:
            value = buildinfo::kVersionText;
            return true;
        case kInternalName:
            value = product;
            return true;
        case kLegalCopyright:
            value = "Copyright (C) " + company;
            return true;
        case kOriginalFilename:
            value = "tarnwick";
            return true;
        case kProductName:
            value = product;
            return true;
        // kComments, kLegalTrademarks, kPrivateBuild, kSpecialBuild and unknown numbers all land
        // here, leaving value untouched.
        default:
            return false;
    }
}

std::uint16_t CFileVersionInfo::GetFileVersionMajor() const {
    return static_cast<std::uint16_t>(buildinfo::kVersionMajor);
}
std::uint16_t CFileVersionInfo::GetFileVersionMinor() const {
    return static_cast<std::uint16_t>(buildinfo::kVersionMinor);
}
std::uint16_t CFileVersionInfo::GetFileVersionBuild() const {
    return static_cast<std::uint16_t>(buildinfo::kVersionBuild);
}
std::uint16_t CFileVersionInfo::GetFileVersionRevision() const {
    return static_cast<std::uint16_t>(buildinfo::kVersionRevision);
}

std::string ProgramNameAndVersion() {
    // Never opened: only the numeric parts are read, and those do not need Open.
    const CFileVersionInfo version;
    return "Tarnwick, Version " + std::to_string(version.GetFileVersionMajor()) + "." +
           std::to_string(version.GetFileVersionMinor());
}

}  // namespace tkw
