#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/archive/Format.h"
#include "components/archive/ItemGroup.h"
#include "components/utils/Error.h"

struct ZSTD_DCtx_s;

namespace tkw::archive {

// Reads records of one archive file. Everything read is bounded by the file size, so damaged or
// hostile input fails a check instead of making the reader allocate or loop without bound.
class RecordReader {
public:
    // Receives decoded bytes in order; false stops the reading (the sink's own failure).
    using Sink = std::function<bool(std::string_view bytes)>;

    // `groups`, when given, is shared with the readers of other threads over the same items.
    RecordReader(int fd, std::uint64_t fileSize, std::uint32_t recordSeed,
                 std::shared_ptr<GroupCache> groups = nullptr);

    // Records are read up to this offset (the file grows as items are added).
    void SetFileSize(std::uint64_t fileSize) {
        m_fileSize = fileSize;
        m_group.reset();  // what lies there may have been written anew
    }
    std::uint64_t FileSize() const { return m_fileSize; }
    std::uint32_t RecordSeed() const { return m_seed; }
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Decodes the item's data to the sink and checks it against its record: every frame decodes to
    // its length and the XXH3-128 matches. False with `error` set otherwise. A member of a group
    // is checked against its group (decoded once for all its members read one after the other)
    // and its own hash before any of it reaches the sink.
    bool ReadData(const ItemInfo& item, const Sink& sink, Error& error);

    // The members of the group whose record lies at `offset`, `length` bytes long, checked as an
    // item's data is; valid until the next read. Null with `error` set when the record is no
    // intact group.
    const std::vector<GroupMember>* ReadGroup(std::uint64_t offset, std::uint64_t length,
                                              Error& error);

    // For a reader that goes through records in the order of the file while nothing is written:
    // the bytes after a small record, up to `bytes` in all, are read with it and kept for the
    // records that follow, so a run over many small items makes few calls.
    void ReadAhead(std::size_t bytes) { m_readAhead = bytes; }

private:
    // What a record must be: where it lies, its kind, its name (any when null) and the length of
    // its data (at most that when `sizeIsBound`).
    struct Wanted {
        std::uint64_t offset;
        std::uint64_t length;
        ItemKind kind;
        const std::string* name;
        std::uint64_t size;
        bool sizeIsBound = false;
        // Told how many bytes the chunks walked so far hold, before each is decoded.
        std::function<void(std::uint64_t)> expect;
    };
    bool ReadRecord(const Wanted& wanted, const Sink& sink, Error& error);
    bool ReadMember(const ItemInfo& item, const Sink& sink, Error& error);
    std::shared_ptr<const DecodedGroup> DecodeGroup(std::uint64_t offset, std::uint64_t length);

    struct Header {
        RecordFixed fixed;
        std::string name;
        std::uint32_t check;
        std::uint64_t dataOffset;
    };
    std::optional<Header> ReadHeader(std::uint64_t offset, std::uint64_t limit);

    // Where a record's chunks end and what they add up to.
    struct ChunkWalk {
        std::uint64_t trailerOffset = 0;
        std::uint64_t original = 0;
        std::uint32_t chunks = 0;
    };
    // Gets each data chunk's offset and lengths; false stops the walk.
    using ChunkVisitor =
        std::function<bool(std::uint64_t offset, std::uint32_t stored, std::uint32_t original)>;
    // Follows the chunk headers from `position` to the end marker, everything inside `limit`;
    // nothing when a header is damaged, a chunk passes the limit or the visitor stops.
    std::optional<ChunkWalk> WalkChunks(std::uint64_t position, std::uint64_t limit,
                                        const ChunkVisitor& visit);
    // The trailer after the chunks, when its check holds and it agrees with the walk.
    std::optional<Trailer> ReadTrailer(std::uint64_t recordOffset, const ChunkWalk& walk,
                                       std::uint32_t headerCheck);
    bool DecodeFrame(std::uint64_t offset, std::uint32_t stored, std::uint32_t original,
                     const Sink& sink, void* hashState, Error& error);
    // Reads exactly `size` bytes at `offset`: from the record read whole when they lie in it,
    // otherwise from the file.
    bool ReadAt(std::uint64_t offset, std::size_t size, std::string& out);
    // A small record is read with one call, then taken apart in memory.
    void ReadWhole(std::uint64_t offset, std::uint64_t length);
    // Whether the bytes read whole (or ahead) hold `length` bytes at `offset`.
    bool HoldsRead(std::uint64_t offset, std::uint64_t length) const;

    int m_fd;
    std::uint64_t m_fileSize;
    std::uint32_t m_seed;
    ZSTD_DCtx_s* m_context = nullptr;
    std::string m_input;
    std::string m_output;
    std::string m_record;  // the record read whole (and what was read ahead), or empty
    std::uint64_t m_recordOffset = 0;
    std::size_t m_readAhead = 0;
    // The group read last, kept for its next members, and those other readers share.
    std::shared_ptr<const DecodedGroup> m_group;
    std::shared_ptr<GroupCache> m_sharedGroups;
};

}  // namespace tkw::archive
