#include "components/archive/ArchiveIndex.h"

#include <xxhash.h>
#include <zstd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>

#include "components/archive/ByteCodec.h"
#include "components/archive/ItemGroup.h"

namespace tkw::archive {
namespace {

// What zstd may add to the worst case of ZSTD_compressBound when it compresses in pieces.
constexpr std::uint64_t kIndexSlack = 1 << 16;
constexpr std::size_t kInputPiece = 1 << 17;
// As for item data: an index frame never needs a larger window.
constexpr int kMaxWindowLog = 25;

// Flags of an index entry: the item is a member of the group whose record the entry gives.
constexpr std::uint16_t kEntryFlagMember = 1;
// The shortest record of a group: a header with a one-byte name, one chunk, the end marker and
// the trailer.
constexpr std::uint64_t kMinimumGroupRecord =
    kRecordFixedSize + 1 + kHeaderCheckSize + 2 * kChunkHeaderSize + kTrailerSize;

struct Hash64Deleter {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};
struct CompressorDeleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DecompressorDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

std::string EncodeEntry(const ItemInfo& item) {
    std::string out;
    ByteWriter w(out);
    w.U64(item.recordOffset);
    w.U64(item.recordLength);
    w.U64(item.size);
    w.U16(static_cast<std::uint16_t>(item.kind));
    w.U16(item.InGroup() ? kEntryFlagMember : 0);
    w.U32(item.mode);
    w.I64(item.mtimeSeconds);
    w.U32(item.mtimeNanoseconds);
    w.U32(item.uid);
    w.U32(item.gid);
    w.U32(static_cast<std::uint32_t>(item.name.size()));
    w.Bytes(item.name);
    return out;
}

// The length of the entry that starts `fixed`, from its name length; 0 when the name length is
// not one an entry can have.
std::size_t EntryLength(std::string_view fixed) {
    ByteReader r(fixed.substr(kIndexEntryFixedSize - 4));
    const std::uint32_t nameLength = r.U32();
    return nameLength == 0 || nameLength > kMaxNameLength ? 0 : kIndexEntryFixedSize + nameLength;
}

// Where the entries so far leave the next one: each entry's record lies after the one before,
// but the members of a group share its record, listed one after the other in their order.
struct EntryOrder {
    std::uint64_t previousEnd = kFileHeaderSize;
    std::uint64_t groupOffset = 0;
    std::uint64_t groupLength = 0;
    std::uint32_t nextMember = kOwnRecord;  // the position of the group's next member, if any
    std::uint64_t groupIndexBytes = 0;      // the entries of the group's members so far
};

// Places a member entry in its group: the group begun by the entries before, or a new one after
// them. A group whose members' entries take more than the bound per byte of its record is refused.
bool PlaceMember(EntryOrder& order, std::uint64_t dataEnd, ItemInfo& item) {
    const bool sameGroup = order.nextMember != kOwnRecord &&
                           item.recordOffset == order.groupOffset &&
                           item.recordLength == order.groupLength;
    if (!sameGroup) {
        if (item.recordOffset < order.previousEnd || item.recordOffset > dataEnd ||
            item.recordLength < kMinimumGroupRecord ||
            item.recordLength > dataEnd - item.recordOffset) {
            return false;
        }
        order.groupOffset = item.recordOffset;
        order.groupLength = item.recordLength;
        order.nextMember = 0;
        order.groupIndexBytes = 0;
        order.previousEnd = item.recordOffset + item.recordLength;
    }
    item.member = order.nextMember++;
    order.groupIndexBytes += IndexEntryBytes(item.name.size());
    return order.nextMember != kOwnRecord &&
           order.groupIndexBytes <= kMaxEntryBytesPerRecordByte * order.groupLength;
}

// An entry is checked against what a record can be: inside the data, after the previous one.
// `item` receives it (its name's room is reused from entry to entry).
bool DecodeEntry(ByteReader& r, EntryOrder& order, std::uint64_t dataEnd, ItemInfo& item) {
    item.recordOffset = r.U64();
    item.recordLength = r.U64();
    item.size = r.U64();
    const std::uint16_t kind = r.U16();
    const std::uint16_t flags = r.U16();
    item.mode = r.U32();
    item.mtimeSeconds = r.I64();
    item.mtimeNanoseconds = r.U32();
    item.uid = r.U32();
    item.gid = r.U32();
    const std::uint32_t nameLength = r.U32();
    if (!r.Ok() || !IsValidKind(kind) || kind == static_cast<std::uint16_t>(ItemKind::Group) ||
        nameLength == 0 || nameLength > kMaxNameLength) {
        return false;
    }
    item.kind = static_cast<ItemKind>(kind);
    item.name = r.Bytes(nameLength);
    if (!r.Ok() || item.name.find('\0') != std::string::npos) {
        return false;
    }
    if ((flags & kEntryFlagMember) != 0) {
        return PlaceMember(order, dataEnd, item);
    }
    item.member = kOwnRecord;
    order.nextMember = kOwnRecord;
    const std::uint64_t minimumLength =
        kRecordFixedSize + nameLength + kHeaderCheckSize + kChunkHeaderSize + kTrailerSize;
    if (item.recordOffset < order.previousEnd || item.recordOffset > dataEnd ||
        item.recordLength < minimumLength || item.recordLength > dataEnd - item.recordOffset) {
        return false;
    }
    order.previousEnd = item.recordOffset + item.recordLength;
    return true;
}

// The index body, taken in as its frame decodes, piece by piece: the entries go into the table as
// they arrive, so the body is never held whole.
class IndexBodyReader {
public:
    // `dataEnd` is where the index begins; the footer gives the body's length.
    IndexBodyReader(IndexEntrySink& sink, std::uint64_t dataEnd, std::uint64_t bodyLength)
        : m_sink(sink), m_dataEnd(dataEnd), m_bodyLength(bodyLength) {
        XXH3_64bits_reset(m_hash.get());
    }

    // False once the body is refused. Entries are read where the piece holds them; only one cut
    // by the end of a piece is copied, to be completed by the next.
    bool Take(std::string_view bytes) {
        XXH3_64bits_update(m_hash.get(), bytes.data(), bytes.size());
        m_takenBytes += bytes.size();
        std::string_view rest = bytes;
        if (!TakePending(rest)) {
            return false;
        }
        if (!m_pending.empty()) {
            return true;  // the piece ended inside the entry
        }
        const bool ok = m_sawHead ? TakeEntries(rest) : TakeHead(rest) && TakeEntries(rest);
        m_pending.assign(rest);
        return ok;
    }
    // Whether the body ended with its last entry, is as long as the footer said and hashes to
    // `hash`.
    bool Complete(std::uint64_t hash) const {
        return m_sawHead && m_pending.empty() && m_taken == m_count &&
               m_takenBytes == m_bodyLength && XXH3_64bits_digest(m_hash.get()) == hash;
    }

private:
    // How many bytes the head or the entry begun in m_pending takes, as far as they tell; 0 for an
    // entry whose length is out of bounds.
    std::size_t Wanted() const {
        if (!m_sawHead) {
            return kIndexHeaderSize;
        }
        return m_pending.size() < kIndexEntryFixedSize ? kIndexEntryFixedSize
                                                       : EntryLength(m_pending);
    }

    // Completes the head or entry an earlier piece began with the first bytes of `rest`, and takes
    // it.
    bool TakePending(std::string_view& rest) {
        while (!m_pending.empty()) {
            const std::size_t wanted = Wanted();
            if (wanted == 0) {
                return false;
            }
            if (m_pending.size() < wanted) {
                const std::size_t moved = std::min(wanted - m_pending.size(), rest.size());
                m_pending.append(rest.substr(0, moved));
                rest.remove_prefix(moved);
                if (m_pending.size() < wanted) {
                    return true;  // the piece ended first
                }
                continue;  // an entry's fixed part tells its whole length
            }
            std::string_view whole(m_pending);
            if (!(m_sawHead ? TakeEntries(whole) : TakeHead(whole)) || !whole.empty()) {
                return false;
            }
            m_pending.clear();
        }
        return true;
    }

    bool TakeHead(std::string_view& rest) {
        if (rest.size() < kIndexHeaderSize) {
            return true;
        }
        ByteReader r(rest.substr(0, kIndexHeaderSize));
        const bool magic = r.Bytes(4) == kIndexMagic;
        r.U32();
        m_count = r.U64();
        const std::uint64_t dataEnd = r.U64();
        rest.remove_prefix(kIndexHeaderSize);
        m_sawHead = true;
        if (!magic || dataEnd != m_dataEnd ||
            m_count > (m_bodyLength - kIndexHeaderSize) / kIndexEntryFixedSize) {
            return false;
        }
        m_sink.Expect(static_cast<std::size_t>(m_count),
                      static_cast<std::size_t>(m_bodyLength - kIndexHeaderSize -
                                               m_count * kIndexEntryFixedSize));
        return true;
    }

    bool TakeEntries(std::string_view& rest) {
        while (rest.size() >= kIndexEntryFixedSize) {
            const std::size_t length = EntryLength(rest);
            if (length == 0 || m_taken == m_count) {
                return false;
            }
            if (rest.size() < length) {
                break;
            }
            ByteReader r(rest.substr(0, length));
            if (!DecodeEntry(r, m_order, m_dataEnd, m_entry)) {
                return false;
            }
            m_sink.Take(m_entry);
            ++m_taken;
            rest.remove_prefix(length);
        }
        return true;
    }

    IndexEntrySink& m_sink;
    const std::uint64_t m_dataEnd;
    const std::uint64_t m_bodyLength;
    std::unique_ptr<XXH3_state_t, Hash64Deleter> m_hash{XXH3_createState()};
    std::string m_pending;  // the start of an entry whose rest has not come yet
    bool m_sawHead = false;
    std::uint64_t m_count = 0;
    std::uint64_t m_taken = 0;
    std::uint64_t m_takenBytes = 0;
    EntryOrder m_order;
    ItemInfo m_entry;
};

// The longest index body that can describe the records before `indexOffset` (at least
// kFileHeaderSize). Each entry, 56 + N bytes, stands for a record of its own of at least N + 96
// bytes (header, name, header check, end marker, trailer), or is one of the members of a group,
// whose entries take at most kMaxEntryBytesPerRecordByte bytes per byte of its record; the records
// do not overlap. So no intact index is longer than its head plus that many times the bytes
// between the file header and the index, however well it compresses. A footer that claims more
// was forged or damaged.
std::uint64_t MaxIndexBodyLength(std::uint64_t indexOffset) {
    return kIndexHeaderSize + kMaxEntryBytesPerRecordByte * (indexOffset - kFileHeaderSize);
}

// Decodes the one frame of `stored` bytes at `offset`, handing what it decodes to `take` piece by
// piece, until it ends, fails, passes `cap` bytes or `take` refuses a piece. True when the frame
// ended at its last stored byte, having decoded to no more than the cap, and `take` took it all.
bool DecodeFrame(int fd, std::uint64_t offset, std::uint64_t stored, std::uint64_t cap,
                 const std::function<bool(std::string_view)>& take) {
    std::unique_ptr<ZSTD_DCtx, DecompressorDeleter> context(ZSTD_createDCtx());
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kMaxWindowLog);
    std::uint64_t decoded = 0;
    std::string input;
    std::string output(ZSTD_DStreamOutSize(), '\0');
    for (std::uint64_t consumed = 0; consumed < stored;) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(kInputPiece, stored - consumed));
        if (!ReadExactAt(fd, offset + consumed, piece, input)) {
            return false;
        }
        consumed += piece;
        ZSTD_inBuffer in{input.data(), piece, 0};
        while (true) {
            ZSTD_outBuffer out{output.data(), output.size(), 0};
            const std::size_t left = ZSTD_decompressStream(context.get(), &out, &in);
            if (ZSTD_isError(left)) {
                return false;
            }
            const std::uint64_t room = cap - decoded;
            const std::size_t kept =
                static_cast<std::size_t>(std::min<std::uint64_t>(out.pos, room));
            decoded += kept;
            if (!take(std::string_view(output.data(), kept)) || out.pos > room) {
                return false;
            }
            if (left == 0) {
                return consumed == stored && in.pos == in.size;
            }
            // Input used up and nothing more came out: the frame goes on in the next piece.
            if (in.pos == in.size && out.pos < out.size) {
                break;
            }
        }
    }
    return false;
}

}  // namespace

bool WriteIndex(AppendWriter& writer, const ItemTable& items, std::uint64_t dataEnd) {
    // The entries go through one zstd frame: names share long prefixes, so the index shrinks to a
    // fraction, which matters for archives of many small files.
    std::unique_ptr<XXH3_state_t, Hash64Deleter> hash(XXH3_createState());
    XXH3_64bits_reset(hash.get());
    std::unique_ptr<ZSTD_CCtx, CompressorDeleter> context(ZSTD_createCCtx());
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, 3);
    std::string output(ZSTD_CStreamOutSize(), '\0');
    std::uint64_t original = 0;
    std::uint64_t stored = 0;
    const auto compress = [&](std::string_view bytes, ZSTD_EndDirective mode) {
        XXH3_64bits_update(hash.get(), bytes.data(), bytes.size());
        original += bytes.size();
        ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
        while (true) {
            ZSTD_outBuffer out{output.data(), output.size(), 0};
            const std::size_t left = ZSTD_compressStream2(context.get(), &out, &in, mode);
            if (ZSTD_isError(left) || !writer.Append(std::string_view(output.data(), out.pos))) {
                return false;
            }
            stored += out.pos;
            if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) {
                return true;
            }
        }
    };
    std::string head;
    ByteWriter w(head);
    w.Bytes(kIndexMagic);
    w.U32(0);
    w.U64(items.Size());
    w.U64(dataEnd);
    if (!compress(head, ZSTD_e_continue)) {
        return false;
    }
    for (std::size_t i = 0; i < items.Size(); ++i) {
        if (!compress(EncodeEntry(items.At(i)), ZSTD_e_continue)) {
            return false;
        }
    }
    if (!compress({}, ZSTD_e_end)) {
        return false;
    }
    return writer.Append(EncodeFooter({dataEnd, stored, original, XXH3_64bits_digest(hash.get())}));
}

std::optional<std::uint64_t> ReadIndex(int fd, std::uint64_t fileSize, IndexEntrySink& sink) {
    std::string bytes;
    if (fileSize < kFileHeaderSize + kFooterSize ||
        !ReadExactAt(fd, fileSize - kFooterSize, kFooterSize, bytes)) {
        return std::nullopt;
    }
    const auto footer = DecodeFooter(bytes);
    if (!footer || footer->indexOffset < kFileHeaderSize || footer->storedLength == 0 ||
        footer->storedLength > fileSize - kFooterSize - kFileHeaderSize ||
        footer->indexOffset != fileSize - kFooterSize - footer->storedLength ||
        footer->originalLength < kIndexHeaderSize) {
        return std::nullopt;
    }
    // The decoded length is bounded by the records an index can describe, the stored length by
    // what the decoded length compresses to at worst: a forged footer is refused before anything
    // is allocated for it, and decoding holds no more than the frame really gives, up to the
    // declared length.
    if (footer->originalLength > MaxIndexBodyLength(footer->indexOffset) ||
        footer->storedLength > ZSTD_compressBound(footer->originalLength) + kIndexSlack) {
        return std::nullopt;
    }
    IndexBodyReader body(sink, footer->indexOffset, footer->originalLength);
    if (DecodeFrame(fd, footer->indexOffset, footer->storedLength, footer->originalLength,
                    [&](std::string_view bytes) { return body.Take(bytes); }) &&
        body.Complete(footer->indexHash)) {
        return footer->indexOffset;
    }
    sink.Discard();
    return std::nullopt;
}

std::optional<std::uint64_t> ReadIndex(int fd, std::uint64_t fileSize, ItemTable& items) {
    class TableSink final : public IndexEntrySink {
    public:
        explicit TableSink(ItemTable& items) : m_items(items) {}
        // Address space only, until entries fill it: the claim is bounded by the file's size.
        void Expect(std::size_t count, std::size_t nameBytes) override {
            m_items.Reserve(count, nameBytes);
        }
        void Take(const ItemInfo& item) override { m_items.Append(item); }
        void Discard() override { m_items.Clear(); }

    private:
        ItemTable& m_items;
    } sink(items);
    return ReadIndex(fd, fileSize, sink);
}

DamagedIndex ReadDamagedIndex(int fd, std::uint64_t fileSize) {
    DamagedIndex index;
    std::string bytes;
    if (fileSize < kFileHeaderSize + kFooterSize ||
        !ReadExactAt(fd, fileSize - kFooterSize, kFooterSize, bytes)) {
        return index;
    }
    ByteReader r(bytes);
    const std::uint64_t offset = r.U64();
    const std::uint64_t stored = r.U64();
    const bool located = offset >= kFileHeaderSize && offset < fileSize - kFooterSize &&
                         fileSize - kFooterSize - offset == stored;
    std::string start;
    const bool frameThere = located && ReadExactAt(fd, offset, kZstdFrameMagic.size(), start) &&
                            start == kZstdFrameMagic;
    r.Skip(16);
    index.present = frameThere || r.Bytes(4) == kFooterMagic || DecodeFooter(bytes).has_value();
    if (!index.present || !located) {
        return index;
    }
    index.offset = offset;
    std::string decoded;
    DecodeFrame(fd, offset, stored, MaxIndexBodyLength(offset), [&](std::string_view bytes) {
        decoded.append(bytes);
        return true;
    });
    ByteReader entries(decoded);
    if (entries.Bytes(4) != kIndexMagic) {
        return index;
    }
    entries.U32();
    const std::uint64_t count = entries.U64();
    entries.U64();
    EntryOrder order;
    ItemInfo item;
    while (entries.Ok() && index.entries.size() < count &&
           DecodeEntry(entries, order, offset, item)) {
        index.entries.push_back(item);
    }
    index.complete = entries.Ok() && index.entries.size() == count;
    return index;
}

}  // namespace tkw::archive
