#pragma once

// The .tkw container, as docs/FORMAT.md describes it byte by byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tkw::archive {

inline constexpr std::string_view kFileMagic{"\x89TKW\r\n\x1A\n", 8};
inline constexpr std::uint16_t kMajorVersion = 2;
inline constexpr std::uint16_t kMinorVersion = 0;
// The oldest major version this one reads: a 2.0 reader reads every 1.x file as 1.x read it.
inline constexpr std::uint16_t kOldestMajorVersion = 1;
inline constexpr std::size_t kFileHeaderSize = 40;
// Flags of the file header. Closed: the index and the footer end the file and were on the disk
// before the flag was set; the flag is cleared, and that on the disk, before the archive changes.
inline constexpr std::uint32_t kHeaderFlagClosed = 1;

inline constexpr std::string_view kRecordMagic = "TKWI";
inline constexpr std::size_t kRecordFixedSize = 36;  // before the name
inline constexpr std::size_t kHeaderCheckSize = 4;   // after the name
inline constexpr std::uint32_t kMaxNameLength = 65536;

inline constexpr std::size_t kChunkHeaderSize = 8;
inline constexpr std::uint32_t kMaxChunkOriginal = 32u << 20;

inline constexpr std::string_view kTrailerMagic = "TKWE";
inline constexpr std::size_t kTrailerSize = 48;

inline constexpr std::string_view kIndexMagic = "TKWX";
inline constexpr std::size_t kIndexHeaderSize = 24;
inline constexpr std::size_t kIndexEntryFixedSize = 56;

inline constexpr std::string_view kFooterMagic = "TKWF";

// The index is stored as one zstd frame, which starts with this magic; a record never does.
inline constexpr std::string_view kZstdFrameMagic{"\x28\xB5\x2F\xFD", 4};
inline constexpr std::size_t kFooterSize = 40;

// The kinds this version writes and restores. A record may carry any other non-zero kind: a later
// version's, whose record is read and checked like any other and skipped by name where it would be
// restored (IsKnownKind).
enum class ItemKind : std::uint16_t {
    RegularFile = 1,
    SymbolicLink = 2,
    Folder = 3,       // no data: the folder's own metadata
    HardLink = 4,     // data: the name of the earlier item that is the same file
    Fifo = 5,         // no data
    CharDevice = 6,   // data: the device number, 8 bytes (DeviceNumberBytes)
    BlockDevice = 7,  // as CharDevice
    // data: the attributes (ItemAttributes) of the item right after it, which has its name
    Attributes = 8,
    // data: a group of small items stored together (ItemGroup.h). The record is no item of its
    // own: its members are, each listed at the group's place.
    Group = 9,
};

// An item that is a record of its own, not a member of a group (ItemInfo::member).
inline constexpr std::uint32_t kOwnRecord = UINT32_MAX;

// Whether an item of `kind` stands for its name (a file, link, folder or node this version knows):
// a lookup by name finds it, a restore writes it. An Attributes item belongs to the item after it.
bool NamesAnItem(ItemKind kind);

// Whether an item of `kind` is a FIFO or a device: a node made by mknod, never opened.
bool IsNode(ItemKind kind);
// The data of a device item: its device number (st_rdev), little-endian.
inline constexpr std::size_t kDeviceNumberSize = 8;
std::string DeviceNumberBytes(std::uint64_t device);
std::optional<std::uint64_t> DeviceNumberOf(std::string_view bytes);

// What the archive knows about one item.
struct ItemInfo {
    std::string name;  // the full path, native bytes
    ItemKind kind = ItemKind::RegularFile;
    std::uint32_t mode = 0;  // permission bits
    std::int64_t mtimeSeconds = 0;
    std::uint32_t mtimeNanoseconds = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint64_t size = 0;          // original bytes
    std::uint64_t recordOffset = 0;  // first byte of the record
    std::uint64_t recordLength = 0;  // up to the end of the trailer
    // For a member of a group: its position among the group's members; the record offset and
    // length are then the group's. kOwnRecord for an item that is a record of its own.
    std::uint32_t member = kOwnRecord;
    bool InGroup() const { return member != kOwnRecord; }
};

struct Hash128 {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const Hash128&) const = default;
};

struct Trailer {
    std::uint32_t chunkCount = 0;
    std::uint64_t originalSize = 0;
    std::uint64_t lengthBeforeTrailer = 0;
    Hash128 hash;
};

struct FileHeader {
    std::uint16_t majorVersion = kMajorVersion;  // as read; a header is written as this version's
    std::int64_t creationTime = 0;
    std::uint64_t archiveId = 0;
    // The writer closed the archive (kHeaderFlagClosed): a file that then ends without its index
    // was cut short afterwards. Clear in a header written by version 1.0, which cannot tell.
    bool closed = false;
    // Seeds every record check, tying records to this archive.
    std::uint32_t RecordSeed() const {
        return static_cast<std::uint32_t>(archiveId) ^ static_cast<std::uint32_t>(archiveId >> 32);
    }
};

// A header of this minor version, its check computed anew.
std::string EncodeFileHeader(const FileHeader& header);
// Nothing when the bytes are not a header of a major version this one reads (of any minor version;
// flags it does not know are ignored).
std::optional<FileHeader> DecodeFileHeader(std::string_view bytes);

// The record header with its name and header check; also returns the check through `check`.
std::string EncodeRecordHeader(const ItemInfo& item, std::uint32_t seed, std::uint32_t& check);
// Decodes the fixed part; the caller then reads the name and the check.
struct RecordFixed {
    ItemKind kind;
    std::uint32_t nameLength;
    std::uint32_t mode;
    std::int64_t mtimeSeconds;
    std::uint32_t mtimeNanoseconds;
    std::uint32_t uid;
    std::uint32_t gid;
};
std::optional<RecordFixed> DecodeRecordFixed(std::string_view bytes);
// The header check a valid record would carry for these fixed bytes and name.
std::uint32_t RecordHeaderCheck(std::string_view fixedBytes, std::string_view name,
                                std::uint32_t seed);

std::string EncodeChunkHeader(std::uint32_t stored, std::uint32_t original);

std::string EncodeTrailer(const Trailer& trailer, std::uint32_t headerCheck);
std::optional<Trailer> DecodeTrailer(std::string_view bytes, std::uint32_t headerCheck);

struct Footer {
    std::uint64_t indexOffset;
    std::uint64_t storedLength;    // of the zstd frame
    std::uint64_t originalLength;  // of the decoded index
    std::uint64_t indexHash;       // XXH3-64 of the decoded index
};
std::string EncodeFooter(const Footer& footer);
std::optional<Footer> DecodeFooter(std::string_view bytes);

// Whether a record or index entry may carry `kind`: any but 0.
bool IsValidKind(std::uint16_t kind);
// Whether this version knows what an item of `kind` is and can restore it.
bool IsKnownKind(ItemKind kind);
// Why an item of `kind` cannot be restored by this version, or nothing when it can.
std::optional<std::string> WhyKindUnknown(ItemKind kind);

}  // namespace tkw::archive
