#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "components/archive/FileIo.h"
#include "components/archive/Format.h"
#include "components/archive/ItemTable.h"

namespace tkw::archive {

// Appends the index and the footer after the records; `dataEnd` is where the index begins.
bool WriteIndex(AppendWriter& writer, const ItemTable& items, std::uint64_t dataEnd);

// Where the entries of an index go as they decode, in the order of their records. An index is known
// to be intact only once its last entry is checked: a reader that acts on entries must wait for
// that (ReadIndex returning), and Discard undoes what Take kept.
class IndexEntrySink {
public:
    virtual ~IndexEntrySink() = default;
    // The index counts `count` entries whose names take `nameBytes` (bounded by the file's size).
    virtual void Expect(std::size_t count, std::size_t nameBytes) = 0;
    virtual void Take(const ItemInfo& item) = 0;
    // The index failed a check after some entries were taken.
    virtual void Discard() = 0;
};

// Hands the entries of the index at the end of the file to `sink` and gives where the data ends,
// when the footer and the index are intact and consistent with the file; nothing otherwise, the
// sink told to discard what it took.
std::optional<std::uint64_t> ReadIndex(int fd, std::uint64_t fileSize, IndexEntrySink& sink);
// The same into `items` (empty before; left empty when the index is not intact).
std::optional<std::uint64_t> ReadIndex(int fd, std::uint64_t fileSize, ItemTable& items);

// What can still be read of an index that fails its checks, to tell which items the archive held.
struct DamagedIndex {
    // The file ends in a footer (its magic or its check holds), or the footer points at an index
    // frame.
    bool present = false;
    std::optional<std::uint64_t> offset;  // of the index frame, when the footer gives it plausibly
    std::vector<ItemInfo> entries;        // those that still decode, in order; names may be damaged
    bool complete = false;                // every entry the index counts decoded
};
DamagedIndex ReadDamagedIndex(int fd, std::uint64_t fileSize);

}  // namespace tkw::archive
