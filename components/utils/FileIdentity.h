#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace tkw {

// What tells a file apart from every other file, and from itself after a change: where it lives
// (device and inode), its kind, and what its last change left (size, modification and change
// times). A file saved anew under the same name, or written to in place, has another identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t type =
        0;  // the kind of file (S_IFMT bits): a freed inode may come back as a link
    std::int64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::int64_t ctimeSeconds = 0;
    std::int64_t ctimeNanoseconds = 0;

    static FileIdentity Of(const struct stat& status);
    // Whether the entry whose status this is, is the same file, unchanged.
    bool Matches(const struct stat& status) const { return Of(status) == *this; }
    bool operator==(const FileIdentity&) const = default;
};

}  // namespace tkw
