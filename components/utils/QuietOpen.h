#pragma once

namespace tkw {

// openat() for reading a user's file without changing its access time (O_NOATIME): a backup leaves
// the source as it found it. The system grants that flag only to the file's owner or to root;
// anyone else opens the file plainly. `flags` must not hold O_CREAT.
int OpenQuietlyAt(int folderFd, const char* name, int flags);

}  // namespace tkw
