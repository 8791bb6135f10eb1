#pragma once

#include <cstdint>
#include <string>

#include "components/archive/Format.h"
#include "components/utils/Error.h"

namespace tkw::archive {

class RecordReader;
struct Placement;
struct ExtractionState;

// Makes the FIFO or device `item` (IsNode) at `at`: with mknod under a temporary name in the
// target's folder, given its owner, mode and time through a descriptor of the very node made (never
// opened for reading: opening a device can itself be an act), then named, replacing an existing
// entry, or, with only new names taken (ExtractionState::newNamesOnly), only where no entry has the
// name. On failure no node of the item stays. Making a device needs root.
bool PlaceNode(RecordReader& reader, const ItemInfo& item, const Placement& at, Error& error,
               ExtractionState* state);

// A folder made by MakeFolder, for FinishFolder to find again.
struct MadeFolder {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

enum class FolderOutcome {
    kMade,     // made now, with owner-only access until FinishFolder
    kExisted,  // a folder had the name: it is left as it is
    kFailed,
};

// Makes the folder `item` at `at` once its record reads back intact. Until FinishFolder it belongs
// to the restoring user with owner-only access: nobody else can put anything into it while the run
// writes there, and its own mode may forbid writing below it. An existing folder (or a link the
// restore follows on its way, such as /bin to usr/bin) is left as it is; a folder put in the place
// of the one made, before it was identified, fails the item.
FolderOutcome MakeFolder(RecordReader& reader, const ItemInfo& item, const Placement& at,
                         MadeFolder& made, Error& error, ExtractionState* state);

// Gives the folder made at `at` its stored owner, mode and modification time, when the name still
// leads to the folder that was made (`made`): at the end of the run, after everything below it.
bool FinishFolder(const ItemInfo& item, const Placement& at, const MadeFolder& made, Error& error,
                  ExtractionState* state);

}  // namespace tkw::archive
