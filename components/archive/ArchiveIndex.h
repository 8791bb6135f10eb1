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

// Lists the items of the index at the end of the file into `items` (empty before) and gives where
// the data ends, when the footer and the index are intact and consistent with the file; nothing
// otherwise, `items` left empty.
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
