#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "components/archive/Format.h"
#include "components/archive/ItemAttributes.h"
#include "components/utils/Error.h"
#include "components/utils/FileIdentity.h"
#include "components/utils/UniqueFd.h"

namespace tkw::archive {

class DataCompressor;

// A file read and compressed into memory, ready to become a record wherever the archive's end is
// when its turn comes: its data (chunks and end marker) and what the header and trailer say.
struct PackedItem {
    ItemInfo item;  // name, kind, metadata and size; the place is the archive's to give
    // Read but not compressed (Raw()): the item's bytes, for a group of small items. `data` and
    // `trailer` are then empty.
    std::optional<std::string> raw;
    std::string data;
    Trailer trailer;  // all but lengthBeforeTrailer, which depends on the header
    bool changedWhileRead = false;
    FileIdentity identity;      // of the file as it was opened to be read
    ItemAttributes attributes;  // stored as an item of their own before it
    Error error;                // why the file could not be packed; none when it was

    bool Packed() const { return !error.Failed(); }
    bool Raw() const { return raw.has_value(); }
};

// Reads the file (or link) at `source` and compresses it into memory under `name`; one of at most
// `rawLimit` bytes is kept as it was read instead (raw), to be stored in a group. Safe on any
// thread, each with its own compressor; meant for files small enough to be held in memory.
PackedItem PackItem(const std::filesystem::path& source, std::string name,
                    DataCompressor& compressor, std::uint64_t rawLimit = 0);
// The same for the regular file `source` already open as `file`, whose fstat gave `status`.
PackedItem PackOpenFile(const std::filesystem::path& source, UniqueFd file,
                        const struct stat& status, std::string name, DataCompressor& compressor,
                        std::uint64_t rawLimit = 0);
// Compresses a raw packed item, as if it had been packed without a raw limit.
void CompressRaw(PackedItem& packed, DataCompressor& compressor);

}  // namespace tkw::archive
