#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tkw::archive {

// What an item has beyond its owner, mode and time: its extended attributes (user.*, trusted.*,
// security.* such as a file capability, and the POSIX ACLs as system.posix_acl_access and
// system.posix_acl_default) and its chattr flags. Stored in an item of kind Attributes just before
// the item they belong to (docs/FORMAT.md, "Attributes").
struct ItemAttributes {
    // The chattr flags (FS_IOC_GETFLAGS) a user may set (FS_FL_USER_MODIFIABLE); 0 when none.
    std::uint32_t flags = 0;
    std::vector<std::pair<std::string, std::string>> extended;  // name, value

    bool Empty() const { return flags == 0 && extended.empty(); }
};

std::string EncodeAttributes(const ItemAttributes& attributes);
// Nothing when the bytes are not a well-formed block.
std::optional<ItemAttributes> DecodeAttributes(std::string_view bytes);

// The attributes of the file or folder open as `fd` (opened for reading: a regular file or a
// folder, never a device), flags included.
ItemAttributes ReadAttributes(int fd);
// The extended attributes of the entry at `path`, never opened and never followed (a FIFO or a
// device); no flags, which only an open descriptor gives.
ItemAttributes ReadAttributesOfPath(const char* path);

// Sets the extended attributes on the entry open as `fd`, the file capability last (a change of
// owner or of the bytes clears it): through the descriptor, or, for one opened only for its path
// (`pathOnly`: a FIFO or device), through /proc. Each one that cannot be set is named in
// `warnings` ("name (why)"); the entry keeps the rest.
void ApplyExtendedAttributes(int fd, bool pathOnly, const ItemAttributes& attributes,
                             std::vector<std::string>& warnings);
// Sets the chattr flags on the file or folder open (for reading or writing) as `fd`: last, since
// an immutable or append-only entry can no longer be changed or renamed.
void ApplyFlags(int fd, const ItemAttributes& attributes, std::vector<std::string>& warnings);

}  // namespace tkw::archive
