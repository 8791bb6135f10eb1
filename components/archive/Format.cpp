/*
 * Encodes and decodes the fixed-layout pieces of the container: the file header, a record's
 * header, chunk headers, the trailer and the footer, plus the tests on item kinds and the
 * device-number data. Each encoder lays out its fields with ByteWriter and, where the piece has a
 * check, ends with an XXH32 of the bytes before it. Each decoder re-reads the same order and
 * refuses the piece unless the check matches again. Record checks are seeded with the archive's
 * seed. A trailer's check is seeded with its record's header check, so the trailer only verifies
 * under the header it was written after.
 */
#include "components/archive/Format.h"

#include <xxhash.h>

#include "components/archive/ByteCodec.h"

namespace tkw::archive {
namespace {

// The header and the footer use seed 0; records and trailers pass a seed of their own.
std::uint32_t Check32(std::string_view bytes, std::uint32_t seed = 0) {
    return XXH32(bytes.data(), bytes.size(), seed);
}

}  // namespace

// Only 0 is refused, so a record of a kind added later still decodes and can be skipped.
bool IsValidKind(std::uint16_t kind) {
    return kind != 0;
}

bool IsKnownKind(ItemKind kind) {
    return kind == ItemKind::RegularFile || kind == ItemKind::SymbolicLink ||
           kind == ItemKind::Folder || kind == ItemKind::HardLink || IsNode(kind) ||
           kind == ItemKind::Attributes || kind == ItemKind::Group;
}

// Attributes and Group records are known kinds but stand for no name of their own.
bool NamesAnItem(ItemKind kind) {
    return IsKnownKind(kind) && kind != ItemKind::Attributes && kind != ItemKind::Group;
}

bool IsNode(ItemKind kind) {
    return kind == ItemKind::Fifo || kind == ItemKind::CharDevice || kind == ItemKind::BlockDevice;
}

std::string DeviceNumberBytes(std::uint64_t device) {
    std::string out;
    ByteWriter(out).U64(device);
    return out;
}

// The data must be exactly 8 bytes; any other length is not a device number.
std::optional<std::uint64_t> DeviceNumberOf(std::string_view bytes) {
    if (bytes.size() != kDeviceNumberSize) {
        return std::nullopt;
    }
    return ByteReader(bytes).U64();
}

std::optional<std::string> WhyKindUnknown(ItemKind kind) {
    if (IsKnownKind(kind)) {
        return std::nullopt;
    }
    return "the item is of a kind this version of Tarnwick cannot restore (kind " +
           std::to_string(static_cast<std::uint16_t>(kind)) + ", written by a newer version)";
}

// Layout: 8 magic, 2 major, 2 minor, 4 flags, 8 time, 8 id, 4 reserved, 4 check, giving 40 bytes.
// The check covers the first 36.
std::string EncodeFileHeader(const FileHeader& header) {
    std::string out;
    ByteWriter w(out);
    w.Bytes(kFileMagic);
    w.U16(kMajorVersion);
    w.U16(kMinorVersion);
    w.U32(header.closed ? kHeaderFlagClosed : 0);
    w.I64(header.creationTime);
    w.U64(header.archiveId);
    w.U32(0);
    w.U32(Check32(out));
    return out;
}

// Only the first 40 bytes are read, so a caller may pass more, such as the start of the file.
std::optional<FileHeader> DecodeFileHeader(std::string_view bytes) {
    if (bytes.size() < kFileHeaderSize) {
        return std::nullopt;
    }
    ByteReader r(bytes.substr(0, kFileHeaderSize));
    if (r.Bytes(8) != kFileMagic) {
        return std::nullopt;
    }
    FileHeader header;
    header.majorVersion = r.U16();
    // Example: major 1 or 2 is accepted, while 0 or 3 gives nothing before the check is even
    // computed.
    if (header.majorVersion < kOldestMajorVersion || header.majorVersion > kMajorVersion) {
        return std::nullopt;
    }
    r.U16();  // any minor version of a major version reads the same
    const std::uint32_t flags = r.U32();
    header.closed = (flags & kHeaderFlagClosed) != 0;
    header.creationTime = r.I64();
    header.archiveId = r.U64();
    // The reserved word is skipped, not required to be zero.
    r.U32();
    if (r.U32() != Check32(bytes.substr(0, kFileHeaderSize - 4))) {
        return std::nullopt;
    }
    return header;
}

// The fixed bytes and the name are joined so the check is one XXH32 over both, the same as the
// encoder computes.
std::uint32_t RecordHeaderCheck(std::string_view fixedBytes, std::string_view name,
                                std::uint32_t seed) {
    std::string bytes;
    bytes.reserve(fixedBytes.size() + name.size());
    bytes.append(fixedBytes).append(name);
    return Check32(bytes, seed);
}

// The fixed part is 4+2+2+4+4+8+4+4+4 = 36 bytes. The check is taken over those and the name
// before the name is written, then appended, giving 36 + name + 4 bytes.
std::string EncodeRecordHeader(const ItemInfo& item, std::uint32_t seed, std::uint32_t& check) {
    std::string out;
    ByteWriter w(out);
    w.Bytes(kRecordMagic);
    w.U16(static_cast<std::uint16_t>(item.kind));
    w.U16(0);
    w.U32(static_cast<std::uint32_t>(item.name.size()));
    w.U32(item.mode);
    w.I64(item.mtimeSeconds);
    w.U32(item.mtimeNanoseconds);
    w.U32(item.uid);
    w.U32(item.gid);
    check = RecordHeaderCheck(out, item.name, seed);
    w.Bytes(item.name);
    w.U32(check);
    return out;
}

// Does not verify the header check; the caller does that once it has the name. A short input is
// caught by Ok() after all the reads.
std::optional<RecordFixed> DecodeRecordFixed(std::string_view bytes) {
    ByteReader r(bytes);
    if (r.Bytes(4) != kRecordMagic) {
        return std::nullopt;
    }
    const std::uint16_t kind = r.U16();
    r.U16();
    RecordFixed fixed{};
    fixed.kind = static_cast<ItemKind>(kind);
    fixed.nameLength = r.U32();
    fixed.mode = r.U32();
    fixed.mtimeSeconds = r.I64();
    fixed.mtimeNanoseconds = r.U32();
    fixed.uid = r.U32();
    fixed.gid = r.U32();
    // Refuses kind 0, an empty name, a name over 65536 bytes and nanoseconds of a full second or
    // more.
    if (!r.Ok() || !IsValidKind(kind) || fixed.nameLength == 0 ||
        fixed.nameLength > kMaxNameLength || fixed.mtimeNanoseconds > 999'999'999) {
        return std::nullopt;
    }
    return fixed;
}

// Stored length first, then original length. The group writer ends its chunk list with a (0, 0)
// header.
std::string EncodeChunkHeader(std::uint32_t stored, std::uint32_t original) {
    std::string out;
    ByteWriter w(out);
    w.U32(stored);
    w.U32(original);
    return out;
}

// 4+4+8+8+8+8+4 bytes = 44, then the 4-byte check over those 44, seeded with the record's header
// check, for 48 in all.
std::string EncodeTrailer(const Trailer& trailer, std::uint32_t headerCheck) {
    std::string out;
    ByteWriter w(out);
    w.Bytes(kTrailerMagic);
    w.U32(trailer.chunkCount);
    w.U64(trailer.originalSize);
    w.U64(trailer.lengthBeforeTrailer);
    w.U64(trailer.hash.low);
    w.U64(trailer.hash.high);
    w.U32(0);
    w.U32(Check32(out, headerCheck));
    return out;
}

std::optional<Trailer> DecodeTrailer(std::string_view bytes, std::uint32_t headerCheck) {
    if (bytes.size() != kTrailerSize) {
        return std::nullopt;
    }
    ByteReader r(bytes);
    if (r.Bytes(4) != kTrailerMagic) {
        return std::nullopt;
    }
    Trailer t;
    t.chunkCount = r.U32();
    t.originalSize = r.U64();
    t.lengthBeforeTrailer = r.U64();
    t.hash.low = r.U64();
    t.hash.high = r.U64();
    r.U32();
    // With the wrong header check as seed, an otherwise intact trailer fails here.
    if (r.U32() != Check32(bytes.substr(0, 44), headerCheck)) {
        return std::nullopt;
    }
    return t;
}

// Four 8-byte fields, the magic, then a check over the first 36 bytes: 40 bytes, read from the
// file's end when the archive is closed.
std::string EncodeFooter(const Footer& footer) {
    std::string out;
    ByteWriter w(out);
    w.U64(footer.indexOffset);
    w.U64(footer.storedLength);
    w.U64(footer.originalLength);
    w.U64(footer.indexHash);
    w.Bytes(kFooterMagic);
    w.U32(Check32(out));
    return out;
}

std::optional<Footer> DecodeFooter(std::string_view bytes) {
    if (bytes.size() != kFooterSize) {
        return std::nullopt;
    }
    ByteReader r(bytes);
    // Braced initialisation evaluates its elements left to right, so the four U64 reads fill the
    // fields in file order.
    Footer f{r.U64(), r.U64(), r.U64(), r.U64()};
    // The magic is compared first; the check is only computed when it matches.
    if (r.Bytes(4) != kFooterMagic || r.U32() != Check32(bytes.substr(0, kFooterSize - 4))) {
        return std::nullopt;
    }
    return f;
}

}  // namespace tkw::archive
