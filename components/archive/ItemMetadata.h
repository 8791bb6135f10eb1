#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "components/archive/Format.h"
#include "components/utils/Error.h"

namespace tkw::archive {

struct Placement;
struct ExtractionState;

// How a file system says it has no such thing (owners or permission bits on FAT, say), rather than
// that the call was wrong: the item is restored without it, and the run says so once.
bool NotHeldHere(int error);

// Keeps the notice that the file system of the entry open as `fd` cannot hold `what`.
void NoteNotHeld(int fd, const Placement& at, const std::string& what, ExtractionState* state);

// Access time left alone, modification time the item's.
struct ItemTimes {
    explicit ItemTimes(const ItemInfo& item)
        : times{
              {0, UTIME_OMIT},
              {static_cast<time_t>(item.mtimeSeconds), static_cast<long>(item.mtimeNanoseconds)}} {}
    timespec times[2];
};

// How the entry whose metadata is set was opened.
enum class OpenedAs {
    kReadable,  // a file or folder opened for reading or writing
    // Opened only for its path (O_PATH): a FIFO or device, which is never opened for reading
    // (opening a device can itself be an act). Its mode and time are set through /proc, which
    // leads to the very node opened, never to what a name may lead to meanwhile.
    kPathOnly,
};

// Gives the entry open as `fd` the item's owner (for root; see ApplyOwner), permission bits and
// modification time. A file system that cannot hold owners or permission bits is noted, not
// failed (NoteNotHeld). False with `error` set otherwise.
bool ApplyMetadata(int fd, const Placement& at, const ItemInfo& item, Error& error,
                   ExtractionState* state, OpenedAs opened = OpenedAs::kReadable);

// Gives the entry open as `fd` the extended attributes of the item being extracted (state's
// attributes), through /proc for one opened only for its path. Each that cannot be kept is a
// warning of the run; the item keeps the rest.
void KeepAttributes(int fd, OpenedAs opened, const Placement& at, ExtractionState* state);
// Gives the file or folder open as `fd` the item's chattr flags: the last change made to it.
void KeepFlags(int fd, const Placement& at, ExtractionState* state);

}  // namespace tkw::archive
