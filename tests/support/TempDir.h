#pragma once

#include <filesystem>
#include <string>

#include "components/utils/UniqueFd.h"

namespace tkw::test {

// A fresh folder under the system temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The whole content of a file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

// A Unix socket bound at `path` (short enough for a socket's address), there until it is removed.
// Invalid when it cannot be made.
UniqueFd BindSocket(const std::filesystem::path& path);

}  // namespace tkw::test
