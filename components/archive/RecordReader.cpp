/*
 * Reads and checks records: a fixed part, the name and a header check, then a chain of chunks,
 * each one zstd frame, an end marker and a trailer. ReadData sends a lone item to ReadRecord and a
 * group member to ReadMember. ReadMember gets the group through ReadGroup and DecodeGroup, which
 * gather the group's body with ReadRecord itself. ReadRecord goes ReadWhole, ReadHeader, then
 * WalkChunks with a visitor that calls DecodeFrame, then ReadTrailer and the hash. ReadAt and
 * DecodeFrame take bytes from the buffer m_record when HoldsRead says it holds them, and from the
 * file otherwise.
 */
#include "components/archive/RecordReader.h"

#include <xxhash.h>
#include <zstd.h>

#include <algorithm>
#include <memory>

#include "components/archive/ByteCodec.h"
#include "components/archive/ChunkChain.h"
#include "components/archive/FileIo.h"

namespace tkw::archive {
namespace {

// Compressed input goes to zstd at most 131072 bytes at a time, so m_input never grows past that,
// however long a chunk claims to be.
constexpr std::size_t kInputPiece = 1 << 17;
// Records up to this length are read with one call.
constexpr std::uint64_t kWholeRecordSize = 256u << 10;
// Our writer never needs more than zstd's level-3 window; a frame that asks for more than this is
// refused rather than allowed to claim memory.
constexpr int kMaxWindowLog = 25;

// Lets a unique_ptr free the XXH3 state on every return path of ReadRecord.
struct HashStateDeleter {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

}  // namespace

// The destructor frees only the zstd context, so `fd` stays open after the reader is gone.
RecordReader::RecordReader(int fd, std::uint64_t fileSize, std::uint32_t recordSeed,
                           std::shared_ptr<GroupCache> groups)
    : m_fd(fd), m_fileSize(fileSize), m_seed(recordSeed), m_sharedGroups(std::move(groups)) {}

// The context may still be null when no frame was decoded, and ZSTD_freeDCtx accepts null.
RecordReader::~RecordReader() {
    ZSTD_freeDCtx(m_context);
}

// Subtracts rather than adds, so huge offsets cannot wrap. Buffer at 1000 holding 500 bytes:
// offset 1400 with length 100 is held; length 101 is not.
bool RecordReader::HoldsRead(std::uint64_t offset, std::uint64_t length) const {
    return !m_record.empty() && offset >= m_recordOffset &&
           offset - m_recordOffset <= m_record.size() &&
           length <= m_record.size() - (offset - m_recordOffset);
}

// Either way `out` holds exactly `size` bytes on success.
bool RecordReader::ReadAt(std::uint64_t offset, std::size_t size, std::string& out) {
    if (HoldsRead(offset, size)) {
        out.assign(m_record, static_cast<std::size_t>(offset - m_recordOffset), size);
        return true;
    }
    return ReadExactAt(m_fd, offset, size, out);
}

// Reads the record, or up to the read-ahead if that is larger, but never past the file's end.
// Example: length 4000, read-ahead 1 MiB, 300 KiB left in the file: 300 KiB are read. ReadRecord
// has already checked that offset + length lies within the file, so the subtraction cannot wrap.
void RecordReader::ReadWhole(std::uint64_t offset, std::uint64_t length) {
    if (HoldsRead(offset, length)) {
        return;  // read ahead with an earlier record
    }
    m_record.clear();
    const std::uint64_t wanted =
        std::max<std::uint64_t>(length, std::min<std::uint64_t>(m_readAhead, m_fileSize - offset));
    if (length <= kWholeRecordSize && ReadExactAt(m_fd, offset, wanted, m_record)) {
        m_recordOffset = offset;
    } else {
        // A long record, or a failed read that may have left part of the buffer filled, leaves the
        // buffer empty, so HoldsRead fails and every later read goes to the file.
        m_record.clear();
    }
}

std::optional<RecordReader::Header> RecordReader::ReadHeader(std::uint64_t offset,
                                                             std::uint64_t limit) {
    // Each subtraction below comes after a check that offset is not past limit, so none can wrap.
    limit = std::min(limit, m_fileSize);
    std::string fixedBytes;
    if (offset > limit || limit - offset < kRecordFixedSize + kHeaderCheckSize ||
        !ReadAt(offset, kRecordFixedSize, fixedBytes)) {
        return std::nullopt;
    }
    const auto fixed = DecodeRecordFixed(fixedBytes);
    // The name's length comes from the file, so the room for it is checked before anything that
    // long is read or allocated.
    if (!fixed || limit - offset < kRecordFixedSize + fixed->nameLength + kHeaderCheckSize) {
        return std::nullopt;
    }
    std::string rest;
    if (!ReadAt(offset + kRecordFixedSize, fixed->nameLength + kHeaderCheckSize, rest)) {
        return std::nullopt;
    }
    // The check is filled in from the bytes that follow the name.
    Header header{*fixed, rest.substr(0, fixed->nameLength), 0,
                  offset + kRecordFixedSize + fixed->nameLength + kHeaderCheckSize};
    header.check = ByteReader(std::string_view(rest).substr(fixed->nameLength)).U32();
    // The check covers the fixed bytes and the name with the archive's seed. A name holding a NUL
    // byte is refused too.
    if (header.check != RecordHeaderCheck(fixedBytes, header.name, m_seed) ||
        header.name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return header;
}

// Position never passes limit: each header and each chunk body is checked against the room left
// before position moves.
std::optional<RecordReader::ChunkWalk> RecordReader::WalkChunks(std::uint64_t position,
                                                                std::uint64_t limit,
                                                                const ChunkVisitor& visit) {
    ChunkWalk walk;
    std::string bytes;
    while (true) {
        if (limit - position < kChunkHeaderSize || !ReadAt(position, kChunkHeaderSize, bytes)) {
            return std::nullopt;
        }
        const auto chunk = DecodeChunkHeader(bytes);
        if (!chunk) {
            return std::nullopt;
        }
        position += kChunkHeaderSize;
        if (chunk->IsEnd()) {
            walk.trailerOffset = position;
            return walk;
        }
        // A trailer counts chunks in 32 bits: a longer chain belongs to no record.
        if (limit - position < chunk->stored || walk.chunks == UINT32_MAX ||
            (visit && !visit(position, chunk->stored, chunk->original))) {
            return std::nullopt;
        }
        position += chunk->stored;
        walk.original += chunk->original;
        ++walk.chunks;
    }
}

// The trailer's own check is tied to the header's check, and its counts must match the walk.
// Example: a record at 1000 whose end marker ends at 1500 needs lengthBeforeTrailer 500.
std::optional<Trailer> RecordReader::ReadTrailer(std::uint64_t recordOffset, const ChunkWalk& walk,
                                                 std::uint32_t headerCheck) {
    std::string bytes;
    if (!ReadAt(walk.trailerOffset, kTrailerSize, bytes)) {
        return std::nullopt;
    }
    auto trailer = DecodeTrailer(bytes, headerCheck);
    if (!trailer || trailer->chunkCount != walk.chunks || trailer->originalSize != walk.original ||
        trailer->lengthBeforeTrailer != walk.trailerOffset - recordOffset) {
        return std::nullopt;
    }
    return trailer;
}

bool RecordReader::DecodeFrame(std::uint64_t offset, std::uint32_t stored, std::uint32_t original,
                               const Sink& sink, void* hashState, Error& error) {
    // Made once and reused. The window limit keeps a frame from claiming more memory than the
    // writer ever needs.
    if (m_context == nullptr) {
        m_context = ZSTD_createDCtx();
        ZSTD_DCtx_setParameter(m_context, ZSTD_d_windowLogMax, kMaxWindowLog);
        m_output.resize(ZSTD_DStreamOutSize());
    }
    // Resets only the session, so the window limit set above stays in force.
    ZSTD_DCtx_reset(m_context, ZSTD_reset_session_only);
    std::uint64_t produced = 0;
    // Starting at 1 means the first pass is not taken for a frame that has already ended. A chunk
    // with no stored bytes ends with left still 1 and fails below as incomplete.
    std::size_t left = 1;  // what zstd still expects of the frame; 0 once it is complete
    for (std::uint64_t consumed = 0; consumed < stored;) {
        if (left == 0) {
            error = "damaged data: bytes after the end of a frame";
            return false;
        }
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(kInputPiece, stored - consumed));
        // Decoded where the record read whole holds it; copied only from the file.
        const char* input = nullptr;
        if (HoldsRead(offset + consumed, piece)) {
            input = m_record.data() + (offset + consumed - m_recordOffset);
        } else if (ReadExactAt(m_fd, offset + consumed, piece, m_input)) {
            input = m_input.data();
        } else {
            error = "the archive ends inside an item";
            return false;
        }
        consumed += piece;
        ZSTD_inBuffer in{input, piece, 0};
        // Drains the output buffer until the piece is used up and zstd has stopped producing.
        while (in.pos < in.size || left != 0) {
            ZSTD_outBuffer out{m_output.data(), m_output.size(), 0};
            left = ZSTD_decompressStream(m_context, &out, &in);
            if (ZSTD_isError(left)) {
                error = std::string("damaged data: ") + ZSTD_getErrorName(left);
                return false;
            }
            produced += out.pos;
            // Checked before the sink sees the bytes, so a frame that inflates past its recorded
            // length is stopped at most one output buffer late.
            if (produced > original) {
                error = "damaged data: a chunk decodes to more bytes than recorded";
                return false;
            }
            const std::string_view bytes(m_output.data(), out.pos);
            // One hash runs over every frame of the record in order, so the trailer's hash covers
            // the whole item.
            XXH3_128bits_update(static_cast<XXH3_state_t*>(hashState), bytes.data(), bytes.size());
            if (!bytes.empty() && !sink(bytes)) {
                error = "cannot write the extracted data";
                return false;
            }
            if (left == 0 && in.pos < in.size) {
                error = "damaged data: bytes after the end of a frame";
                return false;
            }
            // Input used up and nothing more came out: zstd waits for the next piece.
            if (in.pos == in.size && out.pos < out.size) {
                break;
            }
        }
    }
    // All the stored bytes must make exactly one complete frame of exactly `original` bytes.
    if (left != 0 || produced != original) {
        error = "damaged data: a chunk is incomplete";
        return false;
    }
    return true;
}

bool RecordReader::ReadData(const ItemInfo& item, const Sink& sink, Error& error) {
    // A member's record is its group's, so offset and length in `item` point at the group.
    if (item.InGroup()) {
        return ReadMember(item, sink, error);
    }
    // Size is not a bound here: the data must total exactly item.size, checked at the end of
    // ReadRecord.
    const Wanted wanted{
        item.recordOffset, item.recordLength, item.kind, &item.name, item.size, false, {}};
    return ReadRecord(wanted, sink, error);
}

bool RecordReader::ReadRecord(const Wanted& wanted, const Sink& sink, Error& error) {
    // A sum that wraps comes out below the offset, which the test catches.
    const std::uint64_t end = wanted.offset + wanted.length;
    if (end < wanted.offset || end > m_fileSize) {
        error = "the item lies beyond the end of the archive";
        return false;
    }
    ReadWhole(wanted.offset, wanted.length);
    // The bytes read are kept only for a reader that reads ahead, which nothing writes behind.
    const struct Forget {
        std::string& record;
        bool keep;
        ~Forget() {
            if (!keep) {
                record.clear();
            }
        }
    } forget{m_record, m_readAhead > 0};
    // Name (when one is wanted) and kind must match what the index says.
    const auto header = ReadHeader(wanted.offset, end);
    if (!header || (wanted.name != nullptr && header->name != *wanted.name) ||
        header->fixed.kind != wanted.kind) {
        error = "damaged item header";
        return false;
    }
    std::unique_ptr<XXH3_state_t, HashStateDeleter> hash(XXH3_createState());
    XXH3_128bits_reset(hash.get());
    std::uint64_t original = 0;
    const auto walk =
        WalkChunks(header->dataOffset, end,
                   [&](std::uint64_t offset, std::uint32_t stored, std::uint32_t chunkOriginal) {
                       original += chunkOriginal;
                       // Checked before the chunk is decoded, so a group body can never pass its
                       // bound.
                       if (wanted.sizeIsBound && original > wanted.size) {
                           error = "damaged data: the item is longer than recorded";
                           return false;
                       }
                       if (wanted.expect) {
                           wanted.expect(original);
                       }
                       // The sink may already have received this item's earlier chunks when a
                       // later one fails.
                       return DecodeFrame(offset, stored, chunkOriginal, sink, hash.get(), error);
                   });
    if (!walk) {
        // An empty error means the walk itself stopped on a chunk header or the limit, not inside
        // a frame.
        if (!error.Failed()) {
            error = "damaged chunk header";
        }
        return false;
    }
    // The trailer must end exactly at the record's end; extra or missing bytes fail.
    const auto trailer = end - walk->trailerOffset == kTrailerSize
                             ? ReadTrailer(wanted.offset, *walk, header->check)
                             : std::nullopt;
    if (!trailer) {
        error = "damaged item trailer";
        return false;
    }
    const XXH128_hash_t digest = XXH3_128bits_digest(hash.get());
    if (trailer->hash != Hash128{digest.low64, digest.high64}) {
        error = "checksum mismatch: the item's data is damaged";
        return false;
    }
    if (!wanted.sizeIsBound && walk->original != wanted.size) {
        error = "the item's size does not match the archive's index";
        return false;
    }
    return true;
}

// Reuses the last group when offset and length match, so members read one after another decode it
// once. Else it asks the shared cache or decodes the group itself. A replaced m_group invalidates
// the vector returned earlier.
const std::vector<GroupMember>* RecordReader::ReadGroup(std::uint64_t offset, std::uint64_t length,
                                                        Error& error) {
    if (!m_group || m_group->offset != offset || m_group->length != length) {
        const auto decode = [&] { return DecodeGroup(offset, length); };
        m_group = m_sharedGroups ? m_sharedGroups->FindOrDecode(offset, length, decode) : decode();
    }
    // Copied even on success, which leaves `error` as the cached group's own (none).
    error = m_group->error;
    return m_group->error.Failed() ? nullptr : &m_group->members;
}

std::shared_ptr<const DecodedGroup> RecordReader::DecodeGroup(std::uint64_t offset,
                                                              std::uint64_t length) {
    auto group = std::make_shared<DecodedGroup>();
    group->offset = offset;
    group->length = length;
    const Wanted wanted{
        offset, length, ItemKind::Group, nullptr, kMaxGroupBody, true, [&](std::uint64_t bytes) {
            group->body.reserve(bytes);
        }};
    const auto keep = [&](std::string_view bytes) {
        group->body.append(bytes);
        return true;
    };
    if (ReadRecord(wanted, keep, group->error)) {
        if (auto members = ParseGroupBody(group->body)) {
            group->members = std::move(*members);
        } else {
            // The data passed its hash, yet its layout does not split into members.
            group->error = "damaged group: its members cannot be told apart";
        }
    }
    if (group->error.Failed()) {
        // The prefix is added whether the record or the parsing failed, and it stays with the
        // cached group.
        group->error.text = "the group of small items that holds it: " + group->error.text;
    }
    return group;
}

bool RecordReader::ReadMember(const ItemInfo& item, const Sink& sink, Error& error) {
    const auto* members = ReadGroup(item.recordOffset, item.recordLength, error);
    if (members == nullptr) {
        return false;
    }
    // Checked against the decoded list, so a damaged index entry cannot read past it.
    if (item.member >= members->size()) {
        error = "the item is not in its group as the index says";
        return false;
    }
    const GroupMember& member = (*members)[item.member];
    if (member.name != item.name || member.kind != item.kind) {
        error = "damaged item header";
        return false;
    }
    if (member.bytes.size() != item.size) {
        error = "the item's size does not match the archive's index";
        return false;
    }
    if (!member.BytesIntact()) {
        error = "checksum mismatch: the item's data is damaged";
        return false;
    }
    // An empty member never calls the sink; every check has passed before any byte reaches it.
    if (!member.bytes.empty() && !sink(member.bytes)) {
        error = "cannot write the extracted data";
        return false;
    }
    return true;
}

}  // namespace tkw::archive
