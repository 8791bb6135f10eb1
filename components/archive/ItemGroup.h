#pragma once

// Small items stored together in the record of a group (docs/FORMAT.md, "Groups"): one record's
// header, checks and frame serve many items, and one frame compresses what they have in common.
// Each member still carries its own metadata and the XXH3-128 of its own bytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/archive/Format.h"
#include "components/utils/Error.h"

namespace tkw::archive {

class DataCompressor;

inline constexpr std::string_view kGroupMagic = "TKWG";
inline constexpr std::size_t kGroupHeadSize = 8;     // magic and member count
inline constexpr std::size_t kMemberFixedSize = 56;  // before the member's name
// The longest group body a reader takes: extracting one member never decodes more.
inline constexpr std::uint64_t kMaxGroupBody = 1u << 20;
// The index entries of a group's members take at most this many bytes per byte of the group's
// record, which bounds the index by the file it describes. A group whose data compresses further
// is stored uncompressed (StoredFrame).
inline constexpr std::uint64_t kMaxEntryBytesPerRecordByte = 16;

// The bytes an item's index entry takes.
inline std::uint64_t IndexEntryBytes(std::size_t nameLength) {
    return kIndexEntryFixedSize + nameLength;
}

// One member as its group's body holds it; the views point into the body.
struct GroupMember {
    ItemKind kind = ItemKind::RegularFile;
    std::uint32_t mode = 0;
    std::int64_t mtimeSeconds = 0;
    std::uint32_t mtimeNanoseconds = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::string_view name;
    std::string_view bytes;
    Hash128 hash;  // of `bytes`, as stored

    bool BytesIntact() const;
    // The member as an item of the group's record at `recordOffset`, `recordLength` long.
    ItemInfo AsItem(std::uint32_t position, std::uint64_t recordOffset,
                    std::uint64_t recordLength) const;
};

// The members of a group body in order; nothing when the body is not one (a count that does not
// match, a member that runs past the end, a kind a member cannot have, bytes after the last).
std::optional<std::vector<GroupMember>> ParseGroupBody(std::string_view body);

// A group as a reader decoded it: its members, or why it cannot be read.
struct DecodedGroup {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string body;
    std::vector<GroupMember> members;  // views into `body`
    Error error;
};

// The groups used last, shared by the readers of threads that take turns at the items of the
// same groups (a restore's writers). A restore goes through the items in the tree's order, which
// visits a group once for each of its folders: the groups kept cover the folders of a few levels.
class GroupCache {
public:
    using Decode = std::function<std::shared_ptr<const DecodedGroup>()>;
    // The group kept, now the most recently used, or the one `decode` gives, then kept. One thread
    // decodes at a time: the writers of a restore reach a new group together, and one decoding
    // serves both.
    std::shared_ptr<const DecodedGroup> FindOrDecode(std::uint64_t offset, std::uint64_t length,
                                                     const Decode& decode);

    // At most about 20 MiB of decoded groups of 256 KiB.
    static constexpr std::size_t kGroups = 64;

private:
    std::shared_ptr<const DecodedGroup> Find(std::uint64_t offset, std::uint64_t length);
    void Keep(std::shared_ptr<const DecodedGroup> group);

    std::mutex m_decoding;
    std::mutex m_mutex;                                         // of m_groups
    std::vector<std::shared_ptr<const DecodedGroup>> m_groups;  // least recently used first
};

// Gathers the members of one group, up to a body of `bodyLimit` bytes.
class GroupBuilder {
public:
    explicit GroupBuilder(std::uint64_t bodyLimit);

    // Whether a member of that name length and size fits in what is left.
    bool Fits(std::size_t nameLength, std::uint64_t size) const;
    // Adds the member (`item`: name, kind and metadata; its size is that of `bytes`).
    void Add(const ItemInfo& item, std::string_view bytes);
    bool Empty() const { return m_members.empty(); }
    std::size_t Count() const { return m_members.size(); }
    // The members in order, each with its size and position among them.
    const std::vector<ItemInfo>& Members() const { return m_members; }
    std::string_view Body() const { return m_body; }
    // The bytes the members' index entries take together.
    std::uint64_t IndexBytes() const { return m_indexBytes; }
    void Clear();

private:
    std::uint64_t m_limit;
    std::string m_body;
    std::vector<ItemInfo> m_members;
    std::uint64_t m_indexBytes = 0;
};

// A group compressed into memory, ready to become a record wherever the archive's end is.
struct PackedGroup {
    ItemInfo record;   // the group record's header: the first member's name and metadata
    std::string data;  // chunks and end marker
    Trailer trailer;   // all but lengthBeforeTrailer, which depends on the header
    std::vector<ItemInfo> members;

    // The whole record's length once its header is written.
    std::uint64_t RecordLength() const;
};

// Compresses the group (not empty); safe on any thread, each with its own compressor. A group
// whose members' index entries would pass kMaxEntryBytesPerRecordByte is stored uncompressed.
PackedGroup PackGroup(const GroupBuilder& group, DataCompressor& compressor);

// `bytes` as one zstd frame of raw blocks: what any decoder gives back unchanged.
std::string StoredFrame(std::string_view bytes);

}  // namespace tkw::archive
