/*
 * Reads an item's extended attributes and chattr flags from the disk, packs them into a
 * count-prefixed block, unpacks such a block, and sets them on a restored entry. Reading goes
 * through two lambdas, one listing names and one getting a value, so the descriptor and path
 * variants share one loop. That loop retries when the list or a value grows between the size query
 * and the read. Decoding applies the same name, value and total bounds that reading applies.
 * Applying sets every attribute but the file capability first and the capability last. The flags
 * are left to a separate call, and each failure becomes a warning string rather than an error.
 */
#include "components/archive/ItemAttributes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "components/archive/ByteCodec.h"

namespace tkw::archive {
namespace {

// Held back by ApplyExtendedAttributes and set after all the others.
constexpr std::string_view kCapability = "security.capability";
// A block is bounded as the kernel bounds what it lists and holds: names of up to 255 bytes,
// values of up to 64 KiB.
constexpr std::uint32_t kMaxNameLength = 255;
// A value over this is skipped when read and refused when decoded.
constexpr std::uint32_t kMaxValueLength = 65536;
// All names together, as the kernel's list of them is bounded (XATTR_LIST_MAX).
constexpr std::uint64_t kMaxNamesLength = 65536;

// The names of the entry's extended attributes, each NUL-terminated, as the list call gives them.
template <typename List>
std::string ListNames(List list) {
    // A size query, then a read. ERANGE means the list grew in between, so the query is redone, up
    // to 4 times; after that, as on any other error or an empty list, no names are returned.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = list(nullptr, 0);
        if (size <= 0) {
            return {};
        }
        std::string names(static_cast<std::size_t>(size), '\0');
        const ssize_t got = list(names.data(), names.size());
        if (got >= 0) {
            // The read may return fewer bytes than the query gave, so the string is trimmed to
            // what arrived.
            names.resize(static_cast<std::size_t>(got));
            return names;
        }
        if (errno != ERANGE) {
            return {};
        }
    }
    return {};
}

template <typename List, typename Get>
std::vector<std::pair<std::string, std::string>> ReadExtended(List list, Get get) {
    std::vector<std::pair<std::string, std::string>> extended;
    const std::string names = ListNames(list);
    // Splits at each NUL; a last name without one runs to the end of the list.
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = names.find('\0', at);
        std::string name = names.substr(at, end - at);
        at = end == std::string::npos ? names.size() : end + 1;
        // An empty name or one longer than 255 bytes is dropped, keeping the block decodable.
        if (name.empty() || name.size() > kMaxNameLength) {
            continue;
        }
        // Same retry as for the list. A value that is gone (size < 0) or too large is left out
        // without a warning.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const ssize_t size = get(name.c_str(), nullptr, 0);
            if (size < 0 || static_cast<std::size_t>(size) > kMaxValueLength) {
                break;
            }
            std::string value(static_cast<std::size_t>(size), '\0');
            const ssize_t got = get(name.c_str(), value.data(), value.size());
            if (got >= 0) {
                value.resize(static_cast<std::size_t>(got));
                extended.emplace_back(std::move(name), std::move(value));
                break;
            }
            if (errno != ERANGE) {
                break;
            }
        }
    }
    return extended;
}

// Must run right after the failing call, before anything else can change errno.
std::string Why() {
    return std::strerror(errno);
}

}  // namespace

// Layout: flags, count, then for each attribute a name length, the name, a value length and the
// value. Example: "user.a" = "x" gives 4+4+4+6+4+1 = 23 bytes.
std::string EncodeAttributes(const ItemAttributes& attributes) {
    std::string out;
    ByteWriter w(out);
    w.U32(attributes.flags);
    w.U32(static_cast<std::uint32_t>(attributes.extended.size()));
    for (const auto& [name, value] : attributes.extended) {
        w.U32(static_cast<std::uint32_t>(name.size()));
        w.Bytes(name);
        w.U32(static_cast<std::uint32_t>(value.size()));
        w.Bytes(value);
    }
    return out;
}

std::optional<ItemAttributes> DecodeAttributes(std::string_view bytes) {
    ByteReader r(bytes);
    ItemAttributes attributes;
    attributes.flags = r.U32();
    const std::uint32_t count = r.U32();
    // Each takes at least 9 bytes: a count past what the bytes can hold is damage.
    if (!r.Ok() || count > r.Remaining() / 9) {
        return std::nullopt;
    }
    std::uint64_t namesLength = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t nameLength = r.U32();
        // The +1 counts the NUL each name has in the kernel's list, so the total is bounded as
        // that list is.
        namesLength += nameLength + 1;
        if (nameLength == 0 || nameLength > kMaxNameLength || namesLength > kMaxNamesLength) {
            return std::nullopt;
        }
        std::string name(r.Bytes(nameLength));
        const std::uint32_t valueLength = r.U32();
        // A name with a NUL could not be handed to the kernel as a C string.
        if (valueLength > kMaxValueLength || name.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        std::string value(r.Bytes(valueLength));
        if (!r.Ok()) {
            return std::nullopt;
        }
        attributes.extended.emplace_back(std::move(name), std::move(value));
    }
    // Leftover bytes after the last attribute make the whole block invalid.
    if (!r.Ok() || r.Remaining() != 0) {
        return std::nullopt;
    }
    return attributes;
}

ItemAttributes ReadAttributes(int fd) {
    ItemAttributes attributes;
    attributes.extended =
        ReadExtended([fd](char* list, std::size_t size) { return ::flistxattr(fd, list, size); },
                     [fd](const char* name, void* value, std::size_t size) {
                         return ::fgetxattr(fd, name, value, size);
                     });
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        // Only the user-modifiable bits are kept. If the ioctl fails, the flags stay 0.
        attributes.flags = static_cast<std::uint32_t>(flags) & FS_FL_USER_MODIFIABLE;
    }
    return attributes;
}

// The l-variants act on a symbolic link itself instead of following it.
ItemAttributes ReadAttributesOfPath(const char* path) {
    ItemAttributes attributes;
    attributes.extended = ReadExtended(
        [path](char* list, std::size_t size) { return ::llistxattr(path, list, size); },
        [path](const char* name, void* value, std::size_t size) {
            return ::lgetxattr(path, name, value, size);
        });
    return attributes;
}

void ApplyExtendedAttributes(int fd, bool pathOnly, const ItemAttributes& attributes,
                             std::vector<std::string>& warnings) {
    // Setting through this /proc link reaches the entry that an fd opened only for its path refers
    // to.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const auto set = [&](const std::string& name, const std::string& value) {
        const int result =
            pathOnly ? ::setxattr(proc.c_str(), name.c_str(), value.data(), value.size(), 0)
                     : ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
        if (result != 0) {
            warnings.push_back(name + " (" + Why() + ")");
        }
    };
    // Two passes, so the capability comes after every other attribute whatever the stored order.
    for (const auto& [name, value] : attributes.extended) {
        if (name != kCapability) {
            set(name, value);
        }
    }
    for (const auto& [name, value] : attributes.extended) {
        if (name == kCapability) {
            set(name, value);
        }
    }
}

void ApplyFlags(int fd, const ItemAttributes& attributes, std::vector<std::string>& warnings) {
    // With no stored flags the entry's current flags are left as they are.
    if (attributes.flags == 0) {
        return;
    }
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        // Bits outside the user-modifiable set keep their current values; the user-modifiable ones
        // are replaced by the stored ones.
        flags = static_cast<int>((static_cast<std::uint32_t>(flags) & ~FS_FL_USER_MODIFIABLE) |
                                 (attributes.flags & FS_FL_USER_MODIFIABLE));
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) {
            return;
        }
    }
    // Reached when either ioctl fails; errno is from whichever one did.
    warnings.push_back("its chattr flags (" + Why() + ")");
}

}  // namespace tkw::archive
