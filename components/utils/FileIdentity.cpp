/*
 * Copies the fields of a stat result that tell a file and its last change apart into a
 * FileIdentity, widened to fixed-width integers so that two identities compare with the defaulted
 * ==.
 */
#include "components/utils/FileIdentity.h"

namespace tkw {

FileIdentity FileIdentity::Of(const struct stat& status) {
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    // Only the file-type bits are kept; the permission bits are masked out.
    identity.type = static_cast<std::uint32_t>(status.st_mode & S_IFMT);
    identity.size = static_cast<std::int64_t>(status.st_size);
    identity.mtimeSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    identity.mtimeNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    identity.ctimeSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
    identity.ctimeNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
    return identity;
}

}  // namespace tkw
