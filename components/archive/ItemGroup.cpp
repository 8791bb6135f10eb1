/*
 * Packs several small items into one group record and reads such records back. GroupBuilder
 * appends each member's fixed fields, name and bytes to a body that starts with the group magic
 * and a member count, and keeps an ItemInfo per member for the index. PackGroup runs that body
 * through DataCompressor into an in-memory writer, falling back to a stored frame. ParseGroupBody
 * undoes the layout with bounds checks, and BytesIntact checks a member's hash afterwards.
 * GroupCache keeps recently decoded groups, keyed by record offset and length, under one mutex. A
 * second mutex lets only one thread decode at a time.
 */
#include "components/archive/ItemGroup.h"

#include <xxhash.h>

#include <algorithm>

#include "components/archive/ByteCodec.h"
#include "components/archive/DataCompressor.h"
#include "components/archive/FileIo.h"

namespace tkw::archive {
namespace {

// XXH3 128-bit, the same hash a trailer carries for a record's original bytes.
Hash128 HashOf(std::string_view bytes) {
    const XXH128_hash_t digest = XXH3_128bits(bytes.data(), bytes.size());
    return {digest.low64, digest.high64};
}

// A member's kind: any an item may have, but a group holds no group.
bool IsMemberKind(std::uint16_t kind) {
    return IsValidKind(kind) && kind != static_cast<std::uint16_t>(ItemKind::Group);
}

// Reads the fields in the order GroupBuilder::Add writes them: 56 fixed bytes, then the name, then
// the bytes. The hash is only stored here; BytesIntact verifies it.
std::optional<GroupMember> ParseMember(ByteReader& r) {
    GroupMember member;
    const std::uint16_t kind = r.U16();
    r.U16();
    member.mode = r.U32();
    member.mtimeSeconds = r.I64();
    member.mtimeNanoseconds = r.U32();
    member.uid = r.U32();
    member.gid = r.U32();
    const std::uint32_t nameLength = r.U32();
    const std::uint64_t size = r.U64();
    member.hash.low = r.U64();
    member.hash.high = r.U64();
    // The size is tested against the remaining bytes before any are taken, so a corrupt huge size
    // fails here. Name and bytes together overrunning the body are caught by the Ok() further on.
    if (!r.Ok() || !IsMemberKind(kind) || nameLength == 0 || nameLength > kMaxNameLength ||
        size > r.Remaining()) {
        return std::nullopt;
    }
    member.kind = static_cast<ItemKind>(kind);
    member.name = r.Bytes(nameLength);
    member.bytes = r.Bytes(static_cast<std::size_t>(size));
    if (!r.Ok() || member.name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return member;
}

// One chunk: a header giving the frame length and the body length, the frame, then a (0, 0) header
// that ends the chunks.
Trailer WriteStored(std::string_view body, AppendWriter& writer) {
    const std::string frame = StoredFrame(body);
    writer.Append(EncodeChunkHeader(static_cast<std::uint32_t>(frame.size()),
                                    static_cast<std::uint32_t>(body.size())));
    writer.Append(frame);
    writer.Append(EncodeChunkHeader(0, 0));
    Trailer trailer;
    trailer.chunkCount = 1;
    trailer.originalSize = body.size();
    trailer.hash = HashOf(body);
    return trailer;
}

}  // namespace

// Recomputes the hash of the member's bytes each call.
bool GroupMember::BytesIntact() const {
    return HashOf(bytes) == hash;
}

// The record offset and length are the whole group's; position is what tells the member apart.
ItemInfo GroupMember::AsItem(std::uint32_t position, std::uint64_t recordOffset,
                             std::uint64_t recordLength) const {
    ItemInfo item;
    item.name = name;
    item.kind = kind;
    item.mode = mode;
    item.mtimeSeconds = mtimeSeconds;
    item.mtimeNanoseconds = mtimeNanoseconds;
    item.uid = uid;
    item.gid = gid;
    item.size = bytes.size();
    item.recordOffset = recordOffset;
    item.recordLength = recordLength;
    item.member = position;
    return item;
}

// Refuses a wrong magic, a count of 0, a count the remaining bytes cannot hold, a bad member and
// any trailing bytes.
std::optional<std::vector<GroupMember>> ParseGroupBody(std::string_view body) {
    ByteReader r(body);
    if (r.Bytes(kGroupMagic.size()) != kGroupMagic) {
        return std::nullopt;
    }
    const std::uint32_t count = r.U32();
    // Each member takes at least its fixed part and a name byte: a count beyond that is damage.
    if (!r.Ok() || count == 0 || count > r.Remaining() / (kMemberFixedSize + 1)) {
        return std::nullopt;
    }
    std::vector<GroupMember> members;
    members.reserve(count);
    while (members.size() < count) {
        auto member = ParseMember(r);
        if (!member) {
            return std::nullopt;
        }
        members.push_back(*member);
    }
    if (r.Remaining() != 0) {
        return std::nullopt;
    }
    return members;
}

// A found group is rotated to the back, so the back is the most recently used. Example: finding A
// in [A, B, C] leaves [B, C, A].
std::shared_ptr<const DecodedGroup> GroupCache::Find(std::uint64_t offset, std::uint64_t length) {
    const std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_groups.begin(), m_groups.end(), [&](const auto& group) {
        return group->offset == offset && group->length == length;
    });
    if (found == m_groups.end()) {
        return nullptr;
    }
    std::rotate(found, found + 1, m_groups.end());
    return m_groups.back();
}

std::shared_ptr<const DecodedGroup> GroupCache::FindOrDecode(std::uint64_t offset,
                                                             std::uint64_t length,
                                                             const Decode& decode) {
    // The first lookup does not take m_decoding, so a cached group is returned while another
    // thread is decoding.
    if (auto kept = Find(offset, length)) {
        return kept;
    }
    // Decodes run one at a time. The second lookup keeps two threads that missed together from
    // decoding the same group twice. The decode runs outside m_mutex, so lookups go on meanwhile.
    const std::lock_guard decoding(m_decoding);
    if (auto kept = Find(offset, length)) {
        return kept;  // decoded by another thread meanwhile
    }
    auto group = decode();
    Keep(group);
    return group;
}

void GroupCache::Keep(std::shared_ptr<const DecodedGroup> group) {
    const std::lock_guard lock(m_mutex);
    // When full, the front, the least recently found or kept group, is dropped.
    if (m_groups.size() == kGroups) {
        m_groups.erase(m_groups.begin());
    }
    m_groups.push_back(std::move(group));
}

GroupBuilder::GroupBuilder(std::uint64_t bodyLimit)
    : m_limit(std::min<std::uint64_t>(bodyLimit, kMaxGroupBody)) {
    Clear();
}

// The body holds the magic and a zero count again, so an empty builder is a body Add can extend.
void GroupBuilder::Clear() {
    m_body.assign(kGroupMagic);
    ByteWriter(m_body).U32(0);
    m_members.clear();
    m_indexBytes = 0;
}

// Testing wanted <= m_limit first keeps m_limit - wanted from wrapping. Example: with limit 100
// and a 60-byte body, wanted 40 fits, wanted 41 does not.
bool GroupBuilder::Fits(std::size_t nameLength, std::uint64_t size) const {
    const std::uint64_t wanted = kMemberFixedSize + nameLength + size;
    return wanted <= m_limit && m_body.size() <= m_limit - wanted;
}

// Does not call Fits; the caller must. The index cost of each member is summed in m_indexBytes for
// PackGroup's ratio test.
void GroupBuilder::Add(const ItemInfo& item, std::string_view bytes) {
    const Hash128 hash = HashOf(bytes);
    ByteWriter w(m_body);
    w.U16(static_cast<std::uint16_t>(item.kind));
    w.U16(0);
    w.U32(item.mode);
    w.I64(item.mtimeSeconds);
    w.U32(item.mtimeNanoseconds);
    w.U32(item.uid);
    w.U32(item.gid);
    w.U32(static_cast<std::uint32_t>(item.name.size()));
    w.U64(bytes.size());
    w.U64(hash.low);
    w.U64(hash.high);
    w.Bytes(item.name);
    w.Bytes(bytes);
    ItemInfo& member = m_members.emplace_back(item);
    member.size = bytes.size();
    member.member = static_cast<std::uint32_t>(m_members.size() - 1);
    m_indexBytes += IndexEntryBytes(item.name.size());
    // The count after the magic is rewritten on every Add, so the body always parses with its
    // current members.
    std::string count;
    ByteWriter(count).U32(static_cast<std::uint32_t>(m_members.size()));
    m_body.replace(kGroupMagic.size(), count.size(), count);
}

// 36 fixed bytes, the name, a 4-byte check, the data and a 48-byte trailer.
std::uint64_t PackedGroup::RecordLength() const {
    return kRecordFixedSize + record.name.size() + kHeaderCheckSize + data.size() + kTrailerSize;
}

// The group record takes the first member's name, owner and times with kind Group; front() needs
// at least one member.
PackedGroup PackGroup(const GroupBuilder& group, DataCompressor& compressor) {
    PackedGroup packed;
    packed.members = group.Members();
    packed.record = packed.members.front();
    packed.record.kind = ItemKind::Group;
    packed.record.member = kOwnRecord;
    const std::string_view body = group.Body();
    packed.record.size = body.size();

    AppendWriter writer = AppendWriter::InMemory();
    std::size_t given = 0;
    Error error;
    // Feeds the body in pieces the way ReadSome does: the count copied, then 0 once it is all
    // given.
    const auto trailer = compressor.Write(
        [&](char* buffer, std::size_t size) {
            const std::size_t n = std::min(size, body.size() - given);
            std::copy_n(body.data() + given, n, buffer);
            given += n;
            return static_cast<long>(n);
        },
        writer, error);
    if (trailer) {
        packed.trailer = *trailer;
        packed.data = writer.TakeBytes();
    }
    // Compressing in memory fails only without memory; stored, the group still reads.
    if (!trailer || group.IndexBytes() > kMaxEntryBytesPerRecordByte * packed.RecordLength()) {
        AppendWriter stored = AppendWriter::InMemory();
        packed.trailer = WriteStored(body, stored);
        packed.data = stored.TakeBytes();
    }
    return packed;
}

// A frame of raw blocks, so any reader of the format decodes it without compression. Each block
// header packs size << 3 with the last-block bit. Example: a 10-byte body gives 81, written as
// bytes 81, 0, 0.
std::string StoredFrame(std::string_view bytes) {
    // RFC 8878: a single-segment frame (its window is its content size) with a 4-byte content
    // size, no checksum, no dictionary, and raw blocks of at most 128 KiB.
    constexpr std::size_t kMaxBlock = 128u << 10;
    std::string frame(kZstdFrameMagic);
    frame.push_back(static_cast<char>(0xA0));
    ByteWriter w(frame);
    w.U32(static_cast<std::uint32_t>(bytes.size()));
    std::size_t at = 0;
    // do/while, so an empty body still gets one last block, of size 0.
    do {
        const std::size_t size = std::min(kMaxBlock, bytes.size() - at);
        const bool last = at + size == bytes.size();
        const std::uint32_t header = (static_cast<std::uint32_t>(size) << 3) | (last ? 1u : 0u);
        frame.push_back(static_cast<char>(header & 0xFF));
        frame.push_back(static_cast<char>((header >> 8) & 0xFF));
        frame.push_back(static_cast<char>((header >> 16) & 0xFF));
        frame.append(bytes.substr(at, size));
        at += size;
    } while (at < bytes.size());
    return frame;
}

}  // namespace tkw::archive
